// The flash sequence: what is written where and in which order, the progress shown, the shared
// budget of failed attempts, and the four failure boxes.
#include "update/flash_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app_rig.h"

namespace korvo::testing {
namespace {

using korvo::testing::PrintTo;

constexpr std::size_t kFinalBlock = 62;  // index of the block for device address 0 in a run

struct Exchange {
    char kind;  // 'W' or 'R'
    std::uint32_t address;
};

// The "WF" and "RF" commands sent, in order, with their addresses.
std::vector<Exchange> Exchanges(const Rig& rig) {
    std::vector<Exchange> found;
    for (const auto& record : rig.CallsOf(DriverCall::Write)) {
        const auto& b = record.bytes;
        const auto is = [&b](const auto& command, std::size_t size) {
            return b.size() == size && std::equal(command.begin(), command.end(), b.begin());
        };
        const bool write = is(kWriteCommand, kWriteHeaderBytes);
        const bool read = is(kReadCommand, kReadCommandBytes);
        if (write || read) {
            found.push_back(
                {write ? 'W' : 'R', DecodeAddress({b[kAddressPosition], b[kAddressPosition + 1],
                                                   b[kAddressPosition + 2]})});
        }
    }
    return found;
}

std::size_t Count(const std::vector<Exchange>& exchanges, char kind, std::uint32_t address) {
    return static_cast<std::size_t>(
        std::count_if(exchanges.begin(), exchanges.end(),
                      [&](const Exchange& e) { return e.kind == kind && e.address == address; }));
}

void CorruptFirstByte(std::vector<std::uint8_t>& answer) {
    if (!answer.empty()) {
        answer[0] ^= 0x01;
    }
}

TEST(FlashSequence, WritesEveryBlockInOrderWithAddressZeroLastAndCompletes) {
    AppRig app;
    app.StartAndFind();
    app.window.Click(Button::FlashDevice);

    ASSERT_TRUE(app.window.boxes.empty()) << app.window.Transcript();
    std::vector<std::uint32_t> expectedAddresses;
    for (int block = 1; block <= 62; ++block) {
        expectedAddresses.push_back(static_cast<std::uint32_t>(DeviceAddressOfBlock(block)));
    }
    expectedAddresses.push_back(0);
    EXPECT_EQ(app.board.loader().writtenAddresses(), expectedAddresses);

    // Each block's data went in one write, taken from its own image offset.
    std::vector<std::vector<std::uint8_t>> data;
    for (const auto& record : app.CallsOf(DriverCall::Write)) {
        if (record.bytes.size() == kBlockBytes) {
            data.push_back(record.bytes);
        }
    }
    ASSERT_EQ(data.size(), 63U);
    for (std::size_t n = 0; n < data.size(); ++n) {
        const auto offset = static_cast<std::size_t>(
            ImageOffsetOfBlock(n == kFinalBlock ? 0 : static_cast<int>(n) + 1));
        EXPECT_TRUE(std::equal(data[n].begin(), data[n].end(), app.image.begin() + offset))
            << "block " << n << " should come from image offset " << offset;
    }

    // The board holds image blocks 0 to 62 at addresses 0 to 63,488; block 63's place is erased.
    const auto& flash = app.board.loader().flash();
    const std::size_t updatedBytes = 63 * kBlockBytes;
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + updatedBytes,
                           app.image.begin() + kImageHeaderBytes));
    EXPECT_TRUE(std::all_of(flash.begin() + updatedBytes, flash.end(),
                            [](std::uint8_t b) { return b == kErasedByte; }));

    std::vector<int> expectedProgress{0, 0};
    for (int n = 0; n <= 62; ++n) {
        expectedProgress.push_back(n);
    }
    EXPECT_EQ(app.window.progressValues, expectedProgress);
    EXPECT_EQ(app.window.progressMax, 63);
    EXPECT_EQ(app.state.ImageOffset, 8);
    EXPECT_EQ(app.state.DeviceAddress, 0);

    // The complete state.
    EXPECT_FALSE(app.state.UpdateError);
    EXPECT_TRUE(app.window.ShowsOnly({Button::Ok}));
    EXPECT_FALSE(app.window.progressShown);
    EXPECT_EQ(app.window.statusText, "Flash Complete!");
    EXPECT_EQ(app.window.deviceName, "Korvo");
    EXPECT_TRUE(app.window.violations.empty());
}

TEST(FlashSequence, StartsWithTheFlashingStateAndTwoPurges) {
    AppRig app;
    app.StartAndFind();
    const std::size_t before = app.window.calls.size();
    const std::size_t driverBefore = app.board.transcript().size();
    app.window.Click(Button::FlashDevice);

    const std::vector<std::string> calls = app.CallsSince(before);
    const std::vector<std::string> start{
        "Click FlashDevice",  "Button FlashDevice hidden", "Button AbortFlash hidden",
        "ProgressBar shown",  "ProgressBar Value 0",       "StatusText \"Flashing device...\"",
        "ProgressBar Max 63", "ProgressBar Value 0",       "ProgressBar Value 0"};
    ASSERT_GE(calls.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 9), start);
    const auto& transcript = app.board.transcript();
    EXPECT_EQ(transcript[driverBefore].call, DriverCall::Purge);
    EXPECT_EQ(transcript[driverBefore + 1].call, DriverCall::Purge);
    EXPECT_EQ(transcript[driverBefore + 2].call, DriverCall::Purge) << "the first block's own";
}

struct BudgetCase {
    std::string name;
    std::function<void(EmulatedBoard&)> faults;
    std::string title;  // empty: the flash completes
    std::string text;
    std::uint32_t watchedAddress;
    std::size_t writes;  // "WF" commands for the watched address
    std::size_t reads;   // "RF" commands for it
    int lastProgress;
};

class RetryBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(RetryBudget, IsSharedByWritesAndVerifiesOfOneBlock) {
    const BudgetCase& c = GetParam();
    AppRig app;
    app.StartAndFind();
    c.faults(app.board);
    app.window.Click(Button::FlashDevice);

    const auto exchanges = Exchanges(app);
    EXPECT_EQ(Count(exchanges, 'W', c.watchedAddress), c.writes) << app.window.Transcript();
    EXPECT_EQ(Count(exchanges, 'R', c.watchedAddress), c.reads);
    EXPECT_EQ(app.window.progressValues.back(), c.lastProgress);
    EXPECT_TRUE(app.window.violations.empty());
    if (c.title.empty()) {
        EXPECT_TRUE(app.window.boxes.empty());
        EXPECT_EQ(app.window.statusText, "Flash Complete!");
        return;
    }
    ASSERT_EQ(app.window.boxes.size(), 1U) << app.window.Transcript();
    EXPECT_EQ(app.window.boxes[0].title, c.title);
    EXPECT_EQ(app.window.boxes[0].text, c.text);
    EXPECT_EQ(app.window.boxes[0].style, MessageStyle::Plain);
    EXPECT_TRUE(app.state.UpdateError);
    // Back in the first state, the progress bar hidden.
    EXPECT_TRUE(app.window.ShowsOnly({Button::FindDevice}));
    EXPECT_FALSE(app.window.progressShown);
    EXPECT_EQ(app.window.statusText, "");
    EXPECT_EQ(app.window.deviceName, "");
}

void RefuseWrites(EmulatedBoard& board, int from, int to) {
    for (int i = from; i <= to; ++i) {
        board.EditAnswer('W', i, [](auto& answer) { answer = {'N', 'O'}; });
    }
}

void CorruptReads(EmulatedBoard& board, int from, int to) {
    for (int i = from; i <= to; ++i) {
        board.EditAnswer('R', i, CorruptFirstByte);
    }
}

const std::string kShortWrite = "Device write error! Data is corrupted!  Re-try update!";
const std::string kShortVerify = "Device verify error!  Data is corrupted!  Re-try update!";
const std::string kFinalWrite =
    "Step 3 - Device write error!  Data is corrupted!  ** DO NOT POWER OFF BOARD!! **  Re-try "
    "update!";
const std::string kFinalVerify =
    "Device verify error!  Data is corrupted!  ** DO NOT POWER OFF BOARD!! **  Re-try update!";

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryBudget,
    ::testing::Values(BudgetCase{"FiftyRefusedWrites", [](auto& b) { RefuseWrites(b, 1, 50); },
                                 "Write Failure!", kShortWrite, 1024, 50, 0, 0},
                      BudgetCase{"FortyNineRefusedWritesThenOneBadVerify",
                                 [](auto& b) {
                                     RefuseWrites(b, 1, 49);
                                     CorruptReads(b, 1, 1);
                                 },
                                 "Verify Failure!", kShortVerify, 1024, 50, 1, 0},
                      // A run with failed attempts reads every block back once more before the
                      // boot block: one "RF" more for the watched block.
                      BudgetCase{"ThreeBadVerifiesThenAGoodOne",
                                 [](auto& b) { CorruptReads(b, 1, 3); }, "", "", 1024, 1, 5, 62},
                      BudgetCase{"VerifyRetriesNeverRewrite",
                                 [](auto& b) { CorruptReads(b, 1, 49); }, "", "", 1024, 1, 51, 62},
                      BudgetCase{"BadVerifiesOnAMiddleBlock",
                                 [](auto& b) { CorruptReads(b, 10, 59); }, "Verify Failure!",
                                 kShortVerify, 10 * 1024, 1, 50, 9},
                      // A refused write is trouble, so blocks 1 to 62 are read back once more
                      // before the boot block. Block 10 then reads back wrong every time: it is
                      // written once again, then only read back, and the box names the read-back
                      // that spent the budget. Its reads in the pass are answers 62 + 10 on.
                      BudgetCase{"ConfirmationPassWritesADifferingBlockOnceThenOnlyReadsIt",
                                 [](auto& b) {
                                     RefuseWrites(b, 1, 1);
                                     CorruptReads(b, 62 + 10, 62 + 10 + 60);
                                 },
                                 "Verify Failure!", kShortVerify, 10 * 1024, 2, 51, 62},
                      BudgetCase{"FinalBlockRefused", [](auto& b) { RefuseWrites(b, 63, 112); },
                                 "Write Failure!", kFinalWrite, 0, 50, 0, 62},
                      BudgetCase{"FinalBlockReadsBackWrong",
                                 [](auto& b) { CorruptReads(b, 63, 112); }, "Verify Failure!",
                                 kFinalVerify, 0, 1, 50, 62}),
    [](const auto& info) { return info.param.name; });

// One byte gone wrong on the wire, in the ways the loader can be misled: the update still ends
// with the board equal to the image, the boot block written only once blocks 1 to 62 read back
// right, and any block the loader programmed by accident with the image's own bytes for it.
struct ByteFaultCase {
    std::string name;
    std::function<void(EmulatedBoard&)> fault;
    bool misdirects;  // the loader programs an address other than the block being worked on
};

void PrintTo(const ByteFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class OneBadByte : public ::testing::TestWithParam<ByteFaultCase> {};

// Writes of a run: 1 start-up's "GI", 2 the check's "GI", then per block "WF", data, "RF".
constexpr int BlockWrite(int block, int part) {
    return 3 + 3 * (block - 1) + part;
}

TEST_P(OneBadByte, IsRecoveredWithTheBoardEqualToTheImage) {
    AppRig app;
    app.StartAndFind();
    std::vector<std::uint32_t> strayWrites;
    bool bootWrittenEarly = false;
    app.board.loader().beforeWrite = [&](std::uint32_t address,
                                         std::span<const std::uint8_t> data) {
        const auto& flash = app.board.loader().flash();
        if (address == 0 && app.state.DeviceAddress == 0 &&
            !std::equal(flash.begin() + kBlockBytes, flash.begin() + 63 * kBlockBytes,
                        app.image.begin() + ImageOffsetOfBlock(1))) {
            bootWrittenEarly = true;
        }
        if (address != static_cast<std::uint32_t>(app.state.DeviceAddress)) {
            // Its first two data bytes may be command bytes that the fault moved into the data.
            strayWrites.push_back(address);
            const std::size_t image =
                ImageOffsetOfFlashByte(FlashOffsetOfAddress(address & 0xFFFF));
            EXPECT_TRUE(std::equal(data.begin() + 2, data.end(), app.image.begin() + image + 2))
                << "a stray write at " << address << " carried other bytes than the image's";
        }
    };
    GetParam().fault(app.board);
    app.window.Click(Button::FlashDevice);

    EXPECT_TRUE(app.window.boxes.empty()) << app.window.Transcript();
    EXPECT_EQ(app.window.statusText, "Flash Complete!");
    const auto& flash = app.board.loader().flash();
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 63 * kBlockBytes,
                           app.image.begin() + kImageHeaderBytes));
    EXPECT_FALSE(bootWrittenEarly);
    EXPECT_EQ(!strayWrites.empty(), GetParam().misdirects)
        << "the fault did not lead the loader where the case means it to";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OneBadByte,
    ::testing::Values(
        // The loader hears 0 for 36,864 and programs the boot block in the middle of the run.
        ByteFaultCase{
            "AddressByteChangedToZero",
            [](auto& b) { b.EditReceived(BlockWrite(36, 0), [](auto& bytes) { bytes[3] = 0; }); },
            true},
        // One byte added to a header turns 61,440 into another address.
        ByteFaultCase{"ByteAddedToHeader",
                      [](auto& b) {
                          b.EditReceived(BlockWrite(60, 0), [](auto& bytes) {
                              bytes.insert(bytes.begin() + 3, std::uint8_t{0x26});
                          });
                      },
                      true},
        // "RF" arriving as "WF": the length bytes become the first data bytes of a write.
        ByteFaultCase{
            "ReadArrivingAsWrite",
            [](auto& b) { b.EditReceived(BlockWrite(5, 2), [](auto& bytes) { bytes[0] = 'W'; }); },
            false},
        ByteFaultCase{"DataByteLost",
                      [](auto& b) {
                          b.EditReceived(BlockWrite(20, 1),
                                         [](auto& bytes) { bytes.erase(bytes.begin() + 700); });
                      },
                      false},
        ByteFaultCase{"EchoOfHeaderLosesItsFirstByte",
                      [](auto& b) {
                          b.EditEcho(BlockWrite(18, 0),
                                     [](auto& bytes) { bytes.erase(bytes.begin()); });
                      },
                      false}),
    [](const auto& info) { return info.param.name; });

// A loader that answers "NO" with every echo right has taken the whole command and is idle: the
// write is tried again at once, with nothing sent between the attempts, so the box comes after
// fifty writes' worth of wire time.
TEST(FlashSequence, RefusedWritesAreRetriedAtOnce) {
    AppRig app;
    app.StartAndFind();
    RefuseWrites(app.board, 1, 50);
    const std::size_t writesBefore = app.CallsOf(DriverCall::Write).size();
    const auto start = app.board.now();
    app.window.Click(Button::FlashDevice);

    ASSERT_EQ(app.window.boxes.size(), 1U) << app.window.Transcript();
    EXPECT_EQ(app.window.boxes[0].text, kShortWrite);
    // A header and the block for each attempt, and nothing else.
    EXPECT_EQ(app.CallsOf(DriverCall::Write).size() - writesBefore, 2U * kAttemptsPerBlock);
    const auto wire = EmulatedBoard::kByteTime * kAttemptsPerBlock *
                      static_cast<std::int64_t>(kWriteHeaderBytes + kBlockBytes + 2);
    EXPECT_LT(app.board.now() - start, wire + std::chrono::seconds(1));
}

// A board that stops answering for good, with nothing else wrong: the box is the one for the
// exchange it stopped in, and says not to power off only once the boot block's write has gone out.
struct SilenceCase {
    std::string name;
    char command;  // the board dies right after its n-th answer to this command
    int answers;
    std::string title;
    std::string text;
};

void PrintTo(const SilenceCase& c, std::ostream* out) {
    *out << c.name;
}

class BoardFallsSilent : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(BoardFallsSilent, GetsTheBoxOfTheExchangeItStoppedIn) {
    const SilenceCase& c = GetParam();
    AppRig app;
    app.StartAndFind();
    app.board.DieAfterAnswer(c.command, c.answers);
    app.window.Click(Button::FlashDevice);

    ASSERT_EQ(app.window.boxes.size(), 1U) << app.window.Transcript();
    EXPECT_EQ(app.window.boxes[0].title, c.title);
    EXPECT_EQ(app.window.boxes[0].text, c.text);
    EXPECT_TRUE(app.window.ShowsOnly({Button::FindDevice}));
}

INSTANTIATE_TEST_SUITE_P(
    Silence, BoardFallsSilent,
    ::testing::Values(
        SilenceCase{"FromTheTenthBlocksReadBackOn", 'W', 10, "Verify Failure!", kShortVerify},
        SilenceCase{"FromTheEleventhBlocksWriteOn", 'R', 10, "Write Failure!", kShortWrite},
        // Block 62 read back: the boot block's write goes out to a board that no longer hears.
        SilenceCase{"FromTheBootBlocksWriteOn", 'R', 62, "Write Failure!", kFinalWrite},
        SilenceCase{"FromTheBootBlocksReadBackOn", 'W', 63, "Verify Failure!", kFinalVerify}),
    [](const auto& info) { return info.param.name; });

TEST(FlashSequence, UnpluggedAdapterMidwayEndsInOneFailureBoxNeverInSuccess) {
    AppRig app;
    app.StartAndFind();
    app.board.UnplugAtCall(app.board.callCount() + 300);  // about block 30
    app.window.Click(Button::FlashDevice);

    ASSERT_EQ(app.window.boxes.size(), 1U) << app.window.Transcript();
    EXPECT_TRUE(app.window.boxes[0].text == kShortWrite || app.window.boxes[0].text == kShortVerify)
        << app.window.boxes[0].text;
    EXPECT_TRUE(app.state.UpdateError);
    EXPECT_TRUE(app.window.ShowsOnly({Button::FindDevice}));
    EXPECT_NE(app.board.loader().writtenAddresses().back(), 0U) << "address 0 is never reached";
}

}  // namespace
}  // namespace korvo::testing
