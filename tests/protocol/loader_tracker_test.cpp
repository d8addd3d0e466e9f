// The host's replay of the loader's parser: which bytes end a command, and how much the loader may
// send in answer to it (the drain after a recovery waits that long).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/loader_tracker.h"

namespace korvo {
namespace {

struct TrackerCase {
    std::string name;
    std::vector<std::uint8_t> bytes;  // fed one by one from an idle loader
    std::size_t answerBytes;          // 0: no command has answered
    std::optional<std::uint32_t> programmed;
    LoaderTracker::Phase phaseAfter;
};

void PrintTo(const TrackerCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::uint8_t> Write(std::uint8_t high, std::uint8_t middle, std::uint8_t low) {
    std::vector<std::uint8_t> bytes(5 + 2048, 0x5A);
    bytes[0] = 'W';
    bytes[1] = 'F';
    bytes[2] = high;
    bytes[3] = middle;
    bytes[4] = low;
    return bytes;
}

class Tracker : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(Tracker, EndsCommandsWhereTheLoaderDoesAndKnowsTheirLongestAnswer) {
    const TrackerCase& c = GetParam();
    LoaderTracker tracker;
    std::optional<std::uint32_t> programmed;
    std::size_t answerBytes = 0;
    for (const std::uint8_t byte : c.bytes) {
        if (const auto address = tracker.Feed(byte)) {
            programmed = address;
        }
        if (tracker.answerPending()) {
            answerBytes = tracker.answerBytes();
            tracker.ClearAnswerPending();
        }
    }
    EXPECT_EQ(answerBytes, c.answerBytes);
    EXPECT_EQ(programmed, c.programmed);
    EXPECT_EQ(tracker.phase(), c.phaseAfter);
}

using Phase = LoaderTracker::Phase;

INSTANTIATE_TEST_SUITE_P(
    Commands, Tracker,
    ::testing::Values(TrackerCase{"Identify", {'G', 'I'}, 4, std::nullopt, Phase::Idle},
                      TrackerCase{"WriteWhole", Write(0x00, 0x08, 0x00), 2, 0x000800, Phase::Idle},
                      TrackerCase{"ReadOfTwoUnits",
                                  {'R', 'F', 0x00, 0x04, 0x00, 0x00, 0x02},
                                  8,
                                  std::nullopt,
                                  Phase::Idle},
                      TrackerCase{"ReadOfTheLargestLength",
                                  {'R', 'F', 0x00, 0x04, 0x00, 0xFF, 0xFF},
                                  4 * 0xFFFF,
                                  std::nullopt,
                                  Phase::Idle},
                      // A loader whose count wraps takes a length of 0 as 65,536 units.
                      TrackerCase{"ReadOfLengthZero",
                                  {'R', 'F', 0x00, 0x04, 0x00, 0x00, 0x00},
                                  4 * 0x10000,
                                  std::nullopt,
                                  Phase::Idle},
                      TrackerCase{"ReadWithoutItsLength",
                                  {'R', 'F', 0x00, 0x04, 0x00, 0x00},
                                  0,
                                  std::nullopt,
                                  Phase::ReadHeader},
                      // The partner that did not fit opens a command of its own.
                      TrackerCase{"LetterThenAnotherCommand",
                                  {'W', 'R', 'F', 0, 0, 0, 0, 1},
                                  4,
                                  std::nullopt,
                                  Phase::Idle},
                      TrackerCase{
                          "SkippedBytes", {0x04, 'F', 'I', 0x00}, 0, std::nullopt, Phase::Idle}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvo
