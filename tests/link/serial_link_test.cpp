// The serial link against the emulated board: opening by description, the set-up calls and
// their failures, the drain after opening, the echo, and the receive loop's ends.
#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rig.h"

namespace korvo::testing {
namespace {

using korvo::testing::PrintTo;

// The status that FailCall plants. It has to differ from kFtOk and kFtIoError, because the receive
// loop does not treat an input/output error as a driver failure.
constexpr FtStatus kInjected = 17;

// One set of attached adapters and the open attempts it must lead to. The order of `present` does
// not matter; only the order of `tried` is checked.
struct OpenCase {
    std::string name;
    std::vector<std::string> present;  // descriptions the attached adapter answers to
    std::vector<std::string> tried;    // FT_OpenEx descriptions, in order
    bool opens;
};

class OpenByDescription : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenByDescription, TriesTheDescriptionsInOrderAndSetsUpOnce) {
    const OpenCase& c = GetParam();
    Rig rig;
    rig.board.descriptions = c.present;
    rig.link.OpenLink();

    // Failed attempts are in the transcript too, so this list shows every description tried and
    // that the link stops trying after the first success.
    std::vector<std::string> tried;
    for (const auto& open : rig.CallsOf(DriverCall::OpenEx)) {
        tried.push_back(open.description);
        EXPECT_EQ(open.args, std::vector<std::uint32_t>{kFtOpenByDescription});
    }
    EXPECT_EQ(tried, c.tried) << rig.DriverTranscript();
    // The baud rate is the first set-up call, so counting it tells how often set-up ran: once
    // after a successful open, and not at all when no adapter answered.
    EXPECT_EQ(rig.CallsOf(DriverCall::SetBaudRate).size(), c.opens ? 1U : 0U);
    if (c.opens) {
        EXPECT_EQ(rig.state.LinkStatus, kLinkOk);
        EXPECT_EQ(rig.state.LinkHandle, EmulatedBoard::kHandle);
    } else {
        EXPECT_EQ(rig.state.LinkStatus, LinkResult::Driver(kFtDeviceNotFound));
        EXPECT_EQ(rig.state.LinkHandle, 0U);
        // No open gave a handle, so there is nothing to close.
        EXPECT_TRUE(rig.CallsOf(DriverCall::Close).empty());
    }
}

// "Both" lists the FT232R first on purpose: the Fendral must still be the only description tried,
// which shows that the link's own order decides and not the board's.
INSTANTIATE_TEST_SUITE_P(
    Adapters, OpenByDescription,
    ::testing::Values(
        OpenCase{"Fendral", {"Fendral Serial Link"}, {"Fendral Serial Link"}, true},
        OpenCase{"Ft232r", {"FT232R USB UART"}, {"Fendral Serial Link", "FT232R USB UART"}, true},
        OpenCase{"Both", {"FT232R USB UART", "Fendral Serial Link"}, {"Fendral Serial Link"}, true},
        OpenCase{"Neither", {}, {"Fendral Serial Link", "FT232R USB UART"}, false}),
    [](const auto& info) { return info.param.name; });

// Compares the whole transcript, so a call that is added, dropped or moved in the set-up fails
// here, even when the link still opens.
TEST(SerialLink, ConfiguresTheAdapterInOrderThenDrainsTwentyBytes) {
    Rig rig;
    rig.link.OpenLink();
    struct Expected {
        DriverCall call;
        std::vector<std::uint32_t> args;
    };
    // The arguments stand in the order of the driver call's parameters, without the handle. The
    // single OpenEx means that the rig's default board answers to the first description.
    const std::vector<Expected> expected{
        {DriverCall::OpenEx, {2}},
        {DriverCall::SetBaudRate, {125000}},
        {DriverCall::SetFlowControl, {0, 0, 0}},
        {DriverCall::SetLatencyTimer, {2}},
        {DriverCall::SetUSBParameters, {4096, 0}},
        {DriverCall::SetDataCharacteristics, {8, 0, 0}},
        {DriverCall::SetChars, {0, 0, 0, 0}},
        {DriverCall::SetTimeouts, {250, 0}},
        {DriverCall::Read, {20}},
    };
    const auto& transcript = rig.board.transcript();
    // Stops the test on a different length, since the loop below indexes both lists with the same
    // `i`.
    ASSERT_EQ(transcript.size(), expected.size()) << rig.DriverTranscript();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(transcript[i].call, expected[i].call) << "call " << i;
        EXPECT_EQ(transcript[i].args, expected[i].args) << DriverCallName(expected[i].call);
        // The open has no handle to pass yet, so its record holds 0; each later call must carry
        // the handle that the open returned.
        EXPECT_EQ(transcript[i].handle, i == 0 ? 0U : EmulatedBoard::kHandle);
    }
    // A silent board: the drain's one read waits out the time-out, and the link still opens.
    EXPECT_EQ(rig.board.now(), EmulatedBoard::kReadTimeout);
    EXPECT_EQ(rig.state.LinkStatus, kLinkOk);
}

// The parameter is the set-up call that the board refuses.
class SetUpFailure : public ::testing::TestWithParam<DriverCall> {};

TEST_P(SetUpFailure, ClosesTheAdapterAndKeepsTheFailingStatus) {
    const DriverCall failing = GetParam();
    Rig rig;
    // Fails the first call of this kind. The close that follows succeeds, and its result must not
    // replace kInjected in LinkStatus.
    rig.board.FailCall(failing, 1, kInjected);
    rig.link.OpenLink();

    EXPECT_EQ(rig.state.LinkStatus, LinkResult::Driver(kInjected)) << rig.DriverTranscript();
    EXPECT_EQ(rig.state.LinkHandle, 0U);
    const auto& transcript = rig.board.transcript();
    ASSERT_FALSE(transcript.empty());
    EXPECT_EQ(transcript.back().call, DriverCall::Close) << "nothing follows the close";
    EXPECT_EQ(transcript.back().handle, EmulatedBoard::kHandle);
    // The drain comes after the last set-up call, so a refused set-up must end before any read.
    EXPECT_TRUE(rig.CallsOf(DriverCall::Read).empty());
}

// SetUSBParameters is left out because its refusal does not stop the opening; the next test covers
// it.
INSTANTIATE_TEST_SUITE_P(EachStoppingCall, SetUpFailure,
                         ::testing::Values(DriverCall::SetBaudRate, DriverCall::SetFlowControl,
                                           DriverCall::SetLatencyTimer,
                                           DriverCall::SetDataCharacteristics, DriverCall::SetChars,
                                           DriverCall::SetTimeouts),
                         [](const auto& info) { return std::string(DriverCallName(info.param)); });

TEST(SerialLink, OpensWhenOnlyTheUsbParametersAreRefused) {
    Rig rig;
    rig.board.FailCall(DriverCall::SetUSBParameters, 1, kInjected);
    rig.link.OpenLink();
    EXPECT_EQ(rig.state.LinkStatus, kLinkOk);
    EXPECT_EQ(rig.state.LinkHandle, EmulatedBoard::kHandle);
    // SetTimeouts is the last set-up call, so seeing it once shows that the sequence ran on to its
    // end after the refusal.
    EXPECT_EQ(rig.CallsOf(DriverCall::SetTimeouts).size(), 1U);
    EXPECT_TRUE(rig.CallsOf(DriverCall::Close).empty());
}

TEST(SerialLink, DrainTakesTwentyBannerBytesAndLeavesTheRest) {
    Rig rig;
    std::vector<std::uint8_t> banner;
    // Thirty bytes, "a" to "z" and then "abcd". The drain takes the first 20, "a" to "t", which
    // leaves "uvwxyzabcd" for the receive.
    for (int i = 0; i < 30; ++i) {
        banner.push_back(static_cast<std::uint8_t>('a' + i % 26));
    }
    // Queued before the open, so that the bytes are already waiting when the drain reads.
    rig.board.QueueBanner(banner);
    rig.link.OpenLink();
    ASSERT_EQ(rig.state.LinkStatus, kLinkOk);
    ASSERT_EQ(rig.CallsOf(DriverCall::Read).at(0).bytes.size(), 20U);

    // Exactly the 30 - 20 bytes that are left. Had the drain taken one more, this receive would
    // come up short and time out.
    rig.state.RxCount = 10;
    rig.link.ReceiveReply();
    EXPECT_EQ(rig.state.LinkStatus, kLinkOk);
    EXPECT_EQ(Head(rig.state.RxBuffer, 10), std::string(banner.begin() + 20, banner.end()));
}

// Receives after a link opened with 20 bytes of banner (taken by the drain) and `payload` behind
// them; read 2 is the first read of the receive under test.
struct ReceiveCase {
    std::string name;
    std::string payload;
    // Runs before the link opens, so its read numbers count the drain as read 1. May be null for a
    // case without a fault.
    std::function<void(Rig&)> fault;
    LinkResult status;
    // The two flags tell the ends apart: a read that brought nothing in time sets `timedOut`, a
    // failing driver call sets `failed`. An input/output error on the completing read sets
    // neither.
    bool timedOut;
    bool failed;
    std::string received;              // RxBuffer's first RxCount bytes afterwards
    std::vector<std::uint32_t> asked;  // what each read of the receive asked for
};

class ReceiveReplyEnds : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveReplyEnds, WithTheRightStatusFlagsAndBytes) {
    const ReceiveCase& c = GetParam();
    Rig rig;
    // The drain takes exactly the 20 filler bytes, so the receive starts at the first byte of the
    // payload. A "#" in RxBuffer would mean that the drain had taken too few.
    const std::string banner = std::string(20, '#') + c.payload;
    rig.board.QueueBanner({banner.begin(), banner.end()});
    if (c.fault) {
        c.fault(rig);
    }
    rig.link.OpenLink();
    ASSERT_EQ(rig.state.LinkStatus, kLinkOk);

    rig.state.RxCount = 4;
    rig.link.ReceiveReply();
    EXPECT_EQ(rig.state.LinkStatus, c.status) << rig.DriverTranscript();
    EXPECT_EQ(rig.state.ReadTimedOut, c.timedOut);
    EXPECT_EQ(rig.state.ReadFailed, c.failed);
    // Places whose bytes never came hold blanks, so "ABC " stands for three bytes received out of
    // four.
    EXPECT_EQ(Head(rig.state.RxBuffer, 4), c.received);
    // Index 4 is the first place past RxCount; it must stay blank, as nothing may be stored beyond
    // the count asked for.
    EXPECT_EQ(rig.state.RxBuffer[4], kBlank);
    std::vector<std::uint32_t> asked;
    const auto reads = rig.CallsOf(DriverCall::Read);
    // Starts at 1 to skip the drain's read.
    for (std::size_t i = 1; i < reads.size(); ++i) {
        asked.push_back(reads[i].args.at(0));
    }
    EXPECT_EQ(asked, c.asked);
    // Matters most for the case that closes the link between reads: the loop must take the handle
    // from the state again for each read, not keep the one it started with.
    EXPECT_EQ(rig.board.callsOnStaleHandle(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveReplyEnds,
    ::testing::Values(
        ReceiveCase{"Whole", "ABCD", nullptr, kLinkOk, false, false, "ABCD", {4}},
        ReceiveCase{"InPieces",
                    "ABCD",
                    [](Rig& r) {
                        // Read 2 brings 1 of the 4 bytes and read 3 brings 2 of the remaining 3,
                        // so the reads ask for 4, 3 and then 1.
                        r.board.LimitRead(2, 1);
                        r.board.LimitRead(3, 2);
                    },
                    kLinkOk,
                    false,
                    false,
                    "ABCD",
                    {4, 3, 1}},
        ReceiveCase{"OneByteShort", "ABC", nullptr, TransferFailed(), true, false, "ABC ", {4, 1}},
        ReceiveCase{"SilentDevice", "", nullptr, TransferFailed(), true, false, "    ", {4}},
        ReceiveCase{"IoErrorOnCompletingRead",
                    "ABCD",
                    [](Rig& r) { r.board.ReadStatus(2, kFtIoError); },
                    LinkResult::Driver(kFtIoError),
                    false,
                    false,
                    "ABCD",
                    {4}},
        ReceiveCase{"IoErrorWithBytesCarriesOn",
                    "ABCD",
                    [](Rig& r) {
                        // Two of four bytes arrive along with the error. As bytes are still
                        // missing, the loop drops that status and asks for the other 2; in the
                        // case above, the same error on the read that completes the count is kept
                        // as the result.
                        r.board.LimitRead(2, 2);
                        r.board.ReadStatus(2, kFtIoError);
                    },
                    kLinkOk,
                    false,
                    false,
                    "ABCD",
                    {4, 2}},
        ReceiveCase{"DriverFailure",
                    "ABCD",
                    [](Rig& r) { r.board.FailCall(DriverCall::Read, 2, kInjected); },
                    TransferFailed(kInjected),
                    false,
                    true,
                    "    ",
                    {4}},
        ReceiveCase{"LinkClosedBetweenReads",
                    "ABCD",
                    [](Rig& r) {
                        // Leaves two bytes outstanding, so that the loop has to read again after
                        // the close.
                        r.board.LimitRead(2, 2);
                        // The pump after the receive's first read runs a close of the window.
                        r.window.onPump = [&r](int pump) {
                            // Pump 1 has already run during the opening, so the receive's first
                            // read is followed by pump 2. The next read then goes out on handle 0
                            // and fails, while "AB" stays in the buffer.
                            if (pump == 2) {
                                r.link.CloseLink();
                            }
                        };
                    },
                    TransferFailed(kFtNoHandleStatus),
                    false,
                    true,
                    "AB  ",
                    {4, 2}}),
    [](const auto& info) { return info.param.name; });

// The receive loop may carry on after kFtIoError, so a closed handle that answered with it could
// pass for a passing disturbance instead of ending the receive.
TEST(SerialLink, ReadOnHandleZeroFailsAndIsNeverTakenForAnInputOutputError) {
    Rig rig;
    std::uint8_t byte = 0;
    std::uint32_t got = 0;
    const FtStatus status = rig.board.FT_Read(0, &byte, 1, &got);
    EXPECT_NE(status, kFtOk);
    EXPECT_NE(status, kFtIoError);
}

TEST(SerialLink, SendCommandTakesBackTheEcho) {
    Rig rig;
    rig.link.OpenLink();
    StorePadded(rig.state.TxBuffer, "GI");
    rig.state.TxCount = 2;
    rig.link.SendCommand();
    EXPECT_EQ(rig.state.LinkStatus, kLinkOk);
    // The third character shows that just the two echoed bytes were stored and that the rest of
    // the buffer is blank.
    EXPECT_EQ(Head(rig.state.RxBuffer, 3), "GI ");
    // TxCount alone sets the length of the write; the padding in TxBuffer must not go out.
    EXPECT_EQ(rig.CallsOf(DriverCall::Write).at(0).bytes, (std::vector<std::uint8_t>{'G', 'I'}));
}

TEST(SerialLink, SendCommandReadsNothingWhenTheWriteFails) {
    Rig rig;
    rig.link.OpenLink();
    // The opening writes nothing, so the command is write number 1 even though the fault is
    // planted after the open.
    rig.board.FailCall(DriverCall::Write, 1, kInjected);
    StorePadded(rig.state.TxBuffer, "GI");
    rig.state.TxCount = 2;
    rig.link.SendCommand();
    EXPECT_EQ(rig.state.LinkStatus, LinkResult::Driver(kInjected));
    EXPECT_EQ(rig.CallsOf(DriverCall::Read).size(), 1U) << "only the opening drain";
}

TEST(SerialLink, RefusesCountsPastTheTextBuffers) {
    // A negative count and one too large for the buffers. Each gets its own rig, so that no status
    // carries over from one to the other.
    for (const std::int32_t count : {-1, 4097}) {
        Rig rig;
        rig.link.OpenLink();
        // Taken after the opening, so the comparison at the end covers the send and the receive
        // together: neither may reach the driver.
        const std::size_t callsBefore = rig.board.transcript().size();
        rig.state.TxCount = count;
        rig.link.SendCommand();
        EXPECT_EQ(rig.state.LinkStatus, TransferFailed()) << count;
        rig.state.RxCount = count;
        rig.link.ReceiveReply();
        EXPECT_EQ(rig.state.LinkStatus, TransferFailed()) << count;
        EXPECT_EQ(rig.board.transcript().size(), callsBefore) << count;
    }
}

TEST(SerialLink, CloseLinkClosesOnceAndOnlyAnOpenLink) {
    Rig rig;
    rig.link.CloseLink();
    EXPECT_TRUE(rig.board.transcript().empty()) << "a closed link makes no driver call";

    rig.link.OpenLink();
    // Planted so that a close which wrote its own result, even a success, into LinkStatus would
    // show.
    rig.state.LinkStatus = LinkResult::Driver(123);
    rig.link.CloseLink();
    // The first close set LinkHandle to 0, so this one finds the link closed and makes no driver
    // call.
    rig.link.CloseLink();
    EXPECT_EQ(rig.CallsOf(DriverCall::Close).size(), 1U);
    EXPECT_EQ(rig.state.LinkHandle, 0U);
    EXPECT_EQ(rig.state.LinkStatus, LinkResult::Driver(123)) << "closing leaves the status alone";
    EXPECT_FALSE(rig.board.isOpen());
}

}  // namespace
}  // namespace korvo::testing
