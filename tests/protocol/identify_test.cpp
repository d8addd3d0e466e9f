// The identify exchange: which answers set the version fields and the version 1.2 flag, and which
// leave them as they were.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "rig.h"

namespace korvo::testing {
namespace {

using korvo::testing::PrintTo;

struct IdentifyCase {
    std::string name;
    // The bytes are 'J', 'D', a byte that decides the version 1.2 flag, and the version with major
    // in the high nibble and minor in the low one, so 0x17 gives 1 and 7.
    std::vector<std::uint8_t> answer;  // what the loader sends after the echo
    bool versionOneTwoBefore;
    LinkResult status;
    std::uint8_t major;  // the version fields start at 2 and 5
    std::uint8_t minor;
    bool versionOneTwoAfter;
};

class IdentifyAnswers : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyAnswers, SetOnlyWhatTheyCarry) {
    const IdentifyCase& c = GetParam();
    Rig rig;
    rig.board.EditAnswer('G', 1, [&c](std::vector<std::uint8_t>& answer) { answer = c.answer; });
    rig.link.OpenLink();
    // Non-zero starting values set after OpenLink let a case tell fields left alone (2 and 5) from
    // fields written as zero, as in VersionZero.
    rig.state.DeviceMajor = 2;
    rig.state.DeviceMinor = 5;
    rig.state.AnswerMeansVersionOneTwo = c.versionOneTwoBefore;

    rig.protocol.IdentifyDevice();
    EXPECT_EQ(rig.state.LinkStatus, c.status) << rig.DriverTranscript();
    EXPECT_EQ(rig.state.DeviceMajor, c.major);
    EXPECT_EQ(rig.state.DeviceMinor, c.minor);
    EXPECT_EQ(rig.state.AnswerMeansVersionOneTwo, c.versionOneTwoAfter);
    // Holds for the failing cases too, so a short or silent answer must not trigger a second GI.
    EXPECT_EQ(rig.CommandsStartingWith("GI").size(), 1U);
    EXPECT_TRUE(rig.CallsOf(DriverCall::Purge).empty()) << "identify never purges";
}

// The flag and the version are judged separately: a third byte of 3 sets the flag even without JD,
// and 0 clears one that was set. The version needs an upper-case JD. Fewer than four bytes changes
// neither.
INSTANTIATE_TEST_SUITE_P(
    Answers, IdentifyAnswers,
    ::testing::Values(
        IdentifyCase{"Version17", {'J', 'D', 0x00, 0x17}, false, kLinkOk, 1, 7, false},
        IdentifyCase{"VersionOneTwoAnswer", {'J', 'D', 3, 255}, false, kLinkOk, 15, 15, true},
        IdentifyCase{"VersionZero", {'J', 'D', 0x00, 0x00}, false, kLinkOk, 0, 0, false},
        IdentifyCase{"VersionOneTwoWithoutJd", {'X', 'Y', 3, 255}, false, kLinkOk, 2, 5, true},
        IdentifyCase{"LowerCaseJd", {'j', 'd', 0x00, 0x17}, true, kLinkOk, 2, 5, false},
        IdentifyCase{"ThreeBytesOnly", {'J', 'D', 0x00}, true, TransferFailed(), 2, 5, true},
        IdentifyCase{"Silent", {}, false, TransferFailed(), 2, 5, false}),
    [](const auto& info) { return info.param.name; });

TEST(Identify, LeavesEverythingWhenTheEchoFails) {
    Rig rig;
    rig.board.EditEcho(1, [](std::vector<std::uint8_t>& echo) { echo.resize(1); });
    rig.link.OpenLink();
    rig.protocol.IdentifyDevice();
    EXPECT_EQ(rig.state.LinkStatus, TransferFailed());
    EXPECT_TRUE(rig.state.ReadTimedOut);
    // Nothing is seeded in this test, so 0 is the untouched value.
    EXPECT_EQ(rig.state.DeviceMajor, 0);
    const auto reads = rig.CallsOf(DriverCall::Read);
    // Stops the test here if no read was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(reads.empty());
    EXPECT_NE(reads.back().args.at(0), 4U) << "the answer is not read after a failed echo";
}

}  // namespace
}  // namespace korvo::testing
