// The block write ("WF") and block read-back ("RF") exchanges against the emulated board: the
// command bytes, the single data write, every point where an exchange can stop, and refused sizes.
#include "protocol/loader_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "rig.h"

namespace korvo::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Exchange = void (LoaderProtocol::*)();

constexpr FtStatus kDriverFailure = kFtOtherError;  // any status other than 0 and 4
constexpr std::int32_t kAddress = 1024;             // the first block the flash sequence writes
constexpr std::uint8_t kSpareByte = 0xA5;  // BlockBuffer's index 2048, which a block never uses

// The board numbers reads and writes from the link's opening on: OpenLink drains the line with
// one FT_Read and writes nothing. ExchangeRead(n) is the n-th read of the first exchange.
constexpr int kOpeningReads = 1;
constexpr int ExchangeRead(int n) {
    return kOpeningReads + n;
}
constexpr int kCommandWrite = 1;
constexpr int kDataWrite = 2;

// A block whose bytes differ from their neighbours and from one 256-byte run to the next.
void FillBlock(UpdaterState& state) {
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        state.BlockBuffer[i] = static_cast<std::uint8_t>((i * 37 + i / 256 + 11) & 0xFF);
    }
    state.BlockBuffer[kBlockBytes] = kSpareByte;
}

std::size_t FlashOffset(std::int32_t address) {
    return static_cast<std::size_t>(address) * 2;
}

// What a case of an exchange expects: the outcome, and which calls the exchange made.
struct ExchangeCase {
    std::string name;
    std::function<void(Rig&)> fault;
    LinkResult status;
    bool timedOut;
    bool failed;
    int writes;  // FT_Write calls of the exchange, failed ones included
    // The count that each FT_Read of the exchange asked for, up to where it went wrong.
    std::vector<std::uint32_t> readsAsked;
    // The echo showed the loader out of step: the exchange brought it back to idle with calls
    // of its own, which the counts above do not cover.
    bool resynchronises = false;
};

void PrintTo(const ExchangeCase& c, std::ostream* out) {
    *out << c.name;
}

class BlockExchange : public ::testing::Test {
protected:
    void SetUp() override {
        rig.link.OpenLink();
        ASSERT_EQ(rig.state.LinkStatus, kLinkOk) << rig.DriverTranscript();
        // The opening drain times out; start from clear flags so that each case sees its own.
        rig.state.ReadTimedOut = false;
        rig.state.ReadFailed = false;
        FillBlock(rig.state);
        rig.state.DeviceAddress = kAddress;
        rig.state.ReadBackUnits = kReadUnitsPerBlock;
    }

    std::size_t Mark() const { return rig.board.transcript().size(); }

    // The driver calls from `mark` on, up to `end` when given.
    std::vector<DriverRecord> CallsSince(std::size_t mark, std::size_t end = SIZE_MAX) const {
        const auto& all = rig.board.transcript();
        end = std::min(end, all.size());
        return {all.begin() + static_cast<std::ptrdiff_t>(mark),
                all.begin() + static_cast<std::ptrdiff_t>(end)};
    }

    std::vector<DriverRecord> CallsOfKind(DriverCall kind, std::size_t mark,
                                          std::size_t end = SIZE_MAX) const {
        std::vector<DriverRecord> found;
        for (const auto& record : CallsSince(mark, end)) {
            if (record.call == kind) {
                found.push_back(record);
            }
        }
        return found;
    }

    std::vector<std::uint32_t> ReadsAskedSince(std::size_t mark) const {
        std::vector<std::uint32_t> asked;
        for (const auto& read : CallsOfKind(DriverCall::Read, mark)) {
            asked.push_back(read.args.at(0));
        }
        return asked;
    }

    Bytes Block() const {
        return Bytes(rig.state.BlockBuffer.begin(),
                     rig.state.BlockBuffer.begin() + static_cast<std::ptrdiff_t>(kBlockBytes));
    }

    void PlaceBlockInFlash(std::int32_t address) {
        std::copy_n(
            rig.state.BlockBuffer.begin(), kBlockBytes,
            rig.board.loader().flash().begin() + static_cast<std::ptrdiff_t>(FlashOffset(address)));
    }

    // Runs one exchange after the case's fault set-up and checks its outcome and its calls.
    void RunCase(Exchange exchange, const ExchangeCase& c) {
        c.fault(rig);
        const std::size_t mark = Mark();
        (rig.protocol.*exchange)();
        SCOPED_TRACE("driver calls:\n" + rig.DriverTranscript());

        EXPECT_EQ(rig.state.LinkStatus, c.status);
        const auto calls = CallsSince(mark);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().call, DriverCall::Purge);
        EXPECT_EQ(rig.state.LoaderOutOfStep, c.resynchronises);
        EXPECT_FALSE(rig.board.loader().midCommand()) << "the loader is left inside a command";
        auto reads = ReadsAskedSince(mark);
        if (c.resynchronises) {
            reads.resize(std::min(reads.size(), c.readsAsked.size()));
            EXPECT_EQ(reads, c.readsAsked);
            return;
        }
        EXPECT_EQ(rig.state.ReadTimedOut, c.timedOut);
        EXPECT_EQ(rig.state.ReadFailed, c.failed);
        EXPECT_EQ(CallsOfKind(DriverCall::Write, mark).size(), static_cast<std::size_t>(c.writes));
        // A read-back that went wrong takes in what is left of the answer before it ends.
        if (!c.status.ok() && !c.failed && reads.size() > c.readsAsked.size()) {
            EXPECT_EQ(reads.back(), kTextBufferBytes);
            reads.pop_back();
        }
        EXPECT_EQ(reads, c.readsAsked);
    }

    Rig rig;
};

// --- The round trip: command bytes, the purge that opens each exchange, the data write, and
// where the block lands in the board's flash.

struct RoundTripCase {
    std::string name;
    std::int32_t address;
    Bytes writeCommand;
    Bytes readCommand;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

class BlockRoundTrip : public BlockExchange, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(BlockRoundTrip, SendsTheAddressedCommandsAndFillsOnlyTheBlocksFlash) {
    const RoundTripCase& c = GetParam();
    rig.state.DeviceAddress = c.address;
    const auto blockBefore = rig.state.BlockBuffer;

    const std::size_t writeMark = Mark();
    rig.protocol.WriteBlock();
    SCOPED_TRACE("driver calls:\n" + rig.DriverTranscript());
    EXPECT_EQ(rig.state.LinkStatus, kLinkOk);
    EXPECT_EQ(rig.state.DeviceAddress, c.address);
    EXPECT_EQ(rig.state.BlockBuffer, blockBefore);

    const std::size_t verifyMark = Mark();
    rig.protocol.VerifyBlock();
    EXPECT_EQ(rig.state.LinkStatus, kLinkOk);
    EXPECT_FALSE(rig.state.ReadTimedOut);
    EXPECT_FALSE(rig.state.ReadFailed);

    for (const std::size_t mark : {writeMark, verifyMark}) {
        const auto calls = CallsSince(mark);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().call, DriverCall::Purge);
        EXPECT_EQ(calls.front().args, std::vector<std::uint32_t>{kFtPurgeRxTx});
    }

    const auto writes = CallsOfKind(DriverCall::Write, writeMark, verifyMark);
    const auto verifyWrites = CallsOfKind(DriverCall::Write, verifyMark);
    ASSERT_EQ(writes.size(), 2U) << "the WF command and the data, nothing else";
    EXPECT_EQ(writes[0].bytes, c.writeCommand);
    // The data leaves in one write of exactly the block, straight from BlockBuffer.
    EXPECT_EQ(writes[1].args, std::vector<std::uint32_t>{kBlockBytes});
    EXPECT_EQ(writes[1].bytes, Block());
    ASSERT_EQ(verifyWrites.size(), 1U);
    EXPECT_EQ(verifyWrites[0].bytes, c.readCommand);

    const auto& flash = rig.board.loader().flash();
    const auto start = static_cast<std::ptrdiff_t>(FlashOffset(c.address));
    const auto end = start + static_cast<std::ptrdiff_t>(kBlockBytes);
    EXPECT_EQ(Bytes(flash.begin() + start, flash.begin() + end), Block());
    const auto erased = [](std::uint8_t b) { return b == kErasedByte; };
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + start, erased)) << "before the block";
    EXPECT_TRUE(std::all_of(flash.begin() + end, flash.end(), erased)) << "after the block";
    EXPECT_EQ(rig.board.loader().writtenAddresses(),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.address)});
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BlockRoundTrip,
    ::testing::Values(RoundTripCase{"Address0",
                                    0,
                                    {0x57, 0x46, 0x00, 0x00, 0x00},
                                    {0x52, 0x46, 0x00, 0x00, 0x00, 0x02, 0x00}},
                      RoundTripCase{"Address1024",
                                    1024,
                                    {0x57, 0x46, 0x00, 0x04, 0x00},
                                    {0x52, 0x46, 0x00, 0x04, 0x00, 0x02, 0x00}},
                      RoundTripCase{"Address63488",
                                    63'488,
                                    {0x57, 0x46, 0x00, 0xF8, 0x00},
                                    {0x52, 0x46, 0x00, 0xF8, 0x00, 0x02, 0x00}}),
    [](const auto& info) { return info.param.name; });

// --- WriteBlock: where the exchange stops, and what the acknowledgement must be.
// Reads of the exchange: 1 the command's echo (5), 2 the data's echo (2048), 3 the answer (2).

class WriteBlockOutcome : public BlockExchange,
                          public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(WriteBlockOutcome, EndsWithTheExpectedStatusAndCalls) {
    RunCase(&LoaderProtocol::WriteBlock, GetParam());
}

void Answer(Rig& r, Bytes answer) {
    r.board.EditAnswer('W', 1, [answer](Bytes& bytes) { bytes = answer; });
}

// A case whose echo showed the loader out of step: the status, and the reads up to there.
ExchangeCase OutOfStep(std::string name, std::function<void(Rig&)> fault, LinkResult status,
                       std::vector<std::uint32_t> reads) {
    return {std::move(name), std::move(fault), status, false, false, 0, std::move(reads), true};
}

const std::vector<ExchangeCase> kWriteCases{
    {"SucceedsWhenAcknowledgedWithOk", [](Rig&) {}, kLinkOk, false, false, 2, {5, 2048, 2}},
    {"PassesOnFailedCommandWrite",
     [](Rig& r) { r.board.FailCall(DriverCall::Write, kCommandWrite, kDriverFailure); },
     LinkResult::Driver(kDriverFailure),
     false,
     false,
     1,
     {}},
    // The loader may hold part of a command: no block goes out before it is back at rest.
    OutOfStep("RecoversWhenCommandEchoIsCutShort",
              [](Rig& r) { r.board.EditEcho(kCommandWrite, [](Bytes& echo) { echo.resize(3); }); },
              TransferFailed(), {5, 2}),
    OutOfStep("RecoversWhenCommandEchoReadFails",
              [](Rig& r) { r.board.FailCall(DriverCall::Read, ExchangeRead(1), kDriverFailure); },
              TransferFailed(), {5}),
    OutOfStep("RecoversWhenCommandEchoEndsWithIoError",
              [](Rig& r) { r.board.ReadStatus(ExchangeRead(1), kFtIoError); }, TransferFailed(),
              {5}),
    OutOfStep("CompletesTheWriteAfterFailedDataWrite",
              [](Rig& r) { r.board.FailCall(DriverCall::Write, kDataWrite, kDriverFailure); },
              LinkResult::Driver(kDriverFailure), {5}),
    // 2000 echoed bytes and "OK" arrive; the read for the other 46 brings nothing.
    OutOfStep("RecoversWhenDataEchoIsCutShort",
              [](Rig& r) { r.board.EditEcho(kDataWrite, [](Bytes& echo) { echo.resize(2000); }); },
              TransferFailed(), {5, 2048, 46}),
    OutOfStep("RecoversWhenDataEchoEndsWithIoError",
              [](Rig& r) { r.board.ReadStatus(ExchangeRead(2), kFtIoError); }, TransferFailed(),
              {5, 2048}),
    OutOfStep("RejectsLowerCaseAcknowledgement",
              [](Rig& r) {
                  Answer(r, {'o', 'k'});
              },
              TransferFailed(), {5, 2048, 2}),
    OutOfStep("RejectsReversedAcknowledgement",
              [](Rig& r) {
                  Answer(r, {'K', 'O'});
              },
              TransferFailed(), {5, 2048, 2}),
    OutOfStep("RejectsLoneOFollowedBySilence", [](Rig& r) { Answer(r, {'O'}); }, TransferFailed(),
              {5, 2048, 2, 1}),
    // The echo is the loader's account of the data it took: a block echoed otherwise than sent
    // was not written as sent, whatever the acknowledgement says.
    OutOfStep("RejectsCorruptedDataEchoFollowedByOk",
              [](Rig& r) {
                  r.board.EditEcho(kDataWrite, [](Bytes& echo) {
                      echo.front() ^= 0xFF;
                      echo[1000] ^= 0x55;
                      echo.back() ^= 0x01;
                  });
              },
              TransferFailed(), {5, 2048}),
    OutOfStep("KeepsIoErrorOfAcknowledgementReadWithOk",
              [](Rig& r) { r.board.ReadStatus(ExchangeRead(3), kFtIoError); },
              LinkResult::Driver(kFtIoError), {5, 2048, 2}),
    OutOfStep("RejectsReversedAcknowledgementReadWithIoError",
              [](Rig& r) {
                  r.board.ReadStatus(ExchangeRead(3), kFtIoError);
                  Answer(r, {'K', 'O'});
              },
              TransferFailed(kFtIoError), {5, 2048, 2}),
    // The failing read still stored "OK" in RxBuffer; the read's failure stands.
    OutOfStep("KeepsFailureOfAcknowledgementReadDespiteOk",
              [](Rig& r) { r.board.ReadStatus(ExchangeRead(3), kDriverFailure); },
              TransferFailed(kDriverFailure), {5, 2048, 2}),
};

INSTANTIATE_TEST_SUITE_P(Faults, WriteBlockOutcome, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return info.param.name; });

// --- VerifyBlock and ReceiveBlock: how the block comes back, and what ends the read-back.
// The board's flash holds the block at the address. Reads of the exchange: 1 the command's echo
// (7), 2 on the block (2048 at first, then what is still missing).

class VerifyBlockOutcome : public BlockExchange,
                           public ::testing::WithParamInterface<ExchangeCase> {
protected:
    void SetUp() override {
        BlockExchange::SetUp();
        PlaceBlockInFlash(kAddress);
    }
};

TEST_P(VerifyBlockOutcome, EndsWithTheExpectedStatusAndCalls) {
    RunCase(&LoaderProtocol::VerifyBlock, GetParam());
}

void CorruptFlash(Rig& r, std::size_t index) {
    r.board.loader().flash()[FlashOffset(kAddress) + index] ^= 0x01;
}

const std::vector<ExchangeCase> kVerifyCases{
    {"AcceptsIdenticalBlock", [](Rig&) {}, kLinkOk, false, false, 1, {7, 2048}},
    {"JoinsReplyArrivingInTwoPieces",
     [](Rig& r) { r.board.LimitRead(ExchangeRead(2), 1000); },
     kLinkOk,
     false,
     false,
     1,
     {7, 2048, 1048}},
    {"RejectsBlockDifferingOnlyInLastByte",
     [](Rig& r) { CorruptFlash(r, kBlockBytes - 1); },
     TransferFailed(),
     false,
     false,
     1,
     {7, 2048}},
    {"RejectsBlockDifferingOnlyInFirstByte",
     [](Rig& r) { CorruptFlash(r, 0); },
     TransferFailed(),
     false,
     false,
     1,
     {7, 2048}},
    // ReadBackBuffer already holds the block, so only the time-out can fail this read-back.
    {"TimesOutOnReplyStoppingAfter2000Bytes",
     [](Rig& r) {
         r.state.ReadBackBuffer = r.state.BlockBuffer;
         r.board.EditAnswer('R', 1, [](Bytes& answer) { answer.resize(2000); });
     },
     TransferFailed(),
     true,
     false,
     1,
     {7, 2048, 48}},
    {"KeepsIoErrorOfReadCompletingBlock",
     [](Rig& r) { r.board.ReadStatus(ExchangeRead(2), kFtIoError); },
     LinkResult::Driver(kFtIoError),
     false,
     false,
     1,
     {7, 2048}},
    // The status 4 of the completing read stops the read-back before any comparison.
    {"DoesNotCompareAfterIoErrorOfReadCompletingBlock",
     [](Rig& r) {
         CorruptFlash(r, 5);
         r.board.ReadStatus(ExchangeRead(2), kFtIoError);
     },
     LinkResult::Driver(kFtIoError),
     false,
     false,
     1,
     {7, 2048}},
    {"AcceptsIoErrorOfEarlierPiece",
     [](Rig& r) {
         r.board.LimitRead(ExchangeRead(2), 1000);
         r.board.ReadStatus(ExchangeRead(2), kFtIoError);
     },
     kLinkOk,
     false,
     false,
     1,
     {7, 2048, 1048}},
    {"FailsOnDriverFailureOfBlockRead",
     [](Rig& r) { r.board.FailCall(DriverCall::Read, ExchangeRead(2), kDriverFailure); },
     TransferFailed(kDriverFailure),
     false,
     true,
     1,
     {7, 2048}},
    {"FailsOnDriverFailureOfSecondPiece",
     [](Rig& r) {
         r.board.LimitRead(ExchangeRead(2), 1000);
         r.board.FailCall(DriverCall::Read, ExchangeRead(3), kDriverFailure);
     },
     TransferFailed(kDriverFailure),
     false,
     true,
     1,
     {7, 2048, 1048}},
    {"PassesOnFailedCommandWrite",
     [](Rig& r) { r.board.FailCall(DriverCall::Write, kCommandWrite, kDriverFailure); },
     LinkResult::Driver(kDriverFailure),
     false,
     false,
     1,
     {}},
    OutOfStep("ReadsNoBlockWhenCommandEchoReadFails",
              [](Rig& r) { r.board.FailCall(DriverCall::Read, ExchangeRead(1), kDriverFailure); },
              TransferFailed(), {7}),
    OutOfStep("ReadsNoBlockWhenCommandEchoTimesOut",
              [](Rig& r) {
                  r.board.EditEcho(kCommandWrite, [](Bytes& echo) { echo.clear(); });
                  r.board.EditAnswer('R', 1, [](Bytes& answer) { answer.clear(); });
              },
              TransferFailed(), {7}),
};

INSTANTIATE_TEST_SUITE_P(Faults, VerifyBlockOutcome, ::testing::ValuesIn(kVerifyCases),
                         [](const auto& info) { return info.param.name; });

class BlockReadBack : public BlockExchange {
protected:
    void SetUp() override {
        BlockExchange::SetUp();
        PlaceBlockInFlash(kAddress);
    }
};

TEST_F(BlockReadBack, RunsTheEventPumpOnlyWhileReadingTheEcho) {
    // The echo comes in two pieces and the block in three, so each loop reads more than once.
    rig.board.LimitRead(ExchangeRead(1), 3);
    rig.board.LimitRead(ExchangeRead(3), 700);
    rig.board.LimitRead(ExchangeRead(4), 700);
    std::vector<int> pumpsAtRead;
    rig.board.beforeCall = [this, &pumpsAtRead](DriverCall call, int) {
        if (call == DriverCall::Read) {
            pumpsAtRead.push_back(rig.window.pumps);
        }
    };
    const int before = rig.window.pumps;
    const std::size_t mark = Mark();
    rig.protocol.VerifyBlock();
    rig.board.beforeCall = nullptr;
    SCOPED_TRACE("driver calls:\n" + rig.DriverTranscript());

    EXPECT_EQ(rig.state.LinkStatus, kLinkOk);
    ASSERT_EQ(ReadsAskedSince(mark), (std::vector<std::uint32_t>{7, 4, 2048, 1348, 648}));
    // One pump after each echo read, none between or after the block reads.
    EXPECT_EQ(pumpsAtRead,
              (std::vector<int>{before, before + 1, before + 2, before + 2, before + 2}));
    EXPECT_EQ(rig.window.pumps, before + 2);
}

// --- The way back into step after an echo that differed, on loaders that take the protocol's
// open choices either way: whatever the loader programs is recorded, the completion keeps out of
// the boot block and of addresses 64,512 and up where it has the choice, and it starts no long
// answer.

struct RecoveryCase {
    std::string name;
    std::function<void(EmulatedBoard&)> fault;  // on the exchange's command write (1)
    LoaderChoices choices;
    // The completion's own bytes cannot reach the last block here: only the fault can.
    bool lastBlockUntouched;
    // The loader, as the fault leads it, programs part of the boot block.
    bool reachesBootBlock;
    // Changes the image after it is filled; the loader drops a half-received command after a
    // pause of 100 ms when set.
    std::function<void(UpdaterState&)> plant = nullptr;
};

void PrintTo(const RecoveryCase& c, std::ostream* out) {
    *out << c.name;
}

class Recovery : public BlockExchange, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(Recovery, RecordsEveryBlockTheLoaderProgrammedAndEndsWithTheLoaderIdle) {
    const RecoveryCase& c = GetParam();
    rig.board.loader().choices = c.choices;
    // An image whose blocks all differ from the erased flash and from BlockBuffer.
    for (std::size_t i = 0; i < rig.state.ImageBuffer.size(); ++i) {
        rig.state.ImageBuffer[i] = static_cast<std::uint8_t>(i * 7 + i / kBlockBytes + 1);
    }
    // The board holds an earlier firmware, so that erased bytes written over it show.
    auto& earlier = rig.board.loader().flash();
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        earlier[i] = static_cast<std::uint8_t>(i * 13 + 0x5A);
    }
    if (c.plant) {
        c.plant(rig.state);
        rig.board.forgetsAfterPause = true;
        rig.board.forgetPause = std::chrono::milliseconds(100);
    }
    rig.state.StrayWriteBlocks = 0;
    c.fault(rig.board);
    const auto before = rig.board.loader().flash();
    const auto start = rig.board.now();
    rig.protocol.WriteBlock();
    SCOPED_TRACE("driver calls:\n" + rig.DriverTranscript());

    EXPECT_EQ(rig.state.LinkStatus, TransferFailed());
    EXPECT_TRUE(rig.state.LoaderOutOfStep);
    EXPECT_FALSE(rig.board.loader().midCommand());
    const auto& flash = rig.board.loader().flash();
    for (std::size_t block = 0; block < kFlashBytes / kBlockBytes; ++block) {
        const auto from = static_cast<std::ptrdiff_t>(block * kBlockBytes);
        const auto to = from + static_cast<std::ptrdiff_t>(kBlockBytes);
        if (!std::equal(flash.begin() + from, flash.begin() + to, before.begin() + from)) {
            EXPECT_NE(rig.state.StrayWriteBlocks & (std::uint64_t{1} << block), 0U)
                << "block " << block << " was programmed and not recorded";
        }
    }
    const auto last = static_cast<std::ptrdiff_t>((kFlashBytes / kBlockBytes - 1) * kBlockBytes);
    EXPECT_EQ(!std::equal(flash.begin(), flash.begin() + kBlockBytes, before.begin()),
              c.reachesBootBlock);
    if (c.lastBlockUntouched) {
        EXPECT_TRUE(std::equal(flash.begin() + last, flash.end(), before.begin() + last));
    }
    // Nothing the completion asked for keeps the line busy: a few read time-outs at most.
    EXPECT_LT(rig.board.now() - start, std::chrono::seconds(2));
}

const LoaderChoices kStops{};
const LoaderChoices kWraps{.wrapsAtFlashEnd = true};
const LoaderChoices kZeroReadWraps{.zeroLengthReadWraps = true};

INSTANTIATE_TEST_SUITE_P(
    Faults, Recovery,
    ::testing::Values(
        // "WF 00 04 00" arrives without its middle address byte and its echo shows "W]": by the
        // echo the loader is idle, by the bytes as sent it waits for data, and in truth it waits
        // for its last address byte, which puts the write into the boot block.
        RecoveryCase{"AnEchoHidingALostAddressByte",
                     [](auto& b) {
                         b.EditReceived(kCommandWrite,
                                        [](auto& bytes) { bytes.erase(bytes.begin() + 3); });
                         b.EditEcho(kCommandWrite, [](auto& bytes) { bytes[1] = ']'; });
                     },
                     kStops, true, true},
        // "WF 00 04 00" arrives without its first address byte and its echo also loses its last
        // byte, "WF 04": the completion gives the two address bytes that echo lacks, and the
        // loader, which waits for one, takes the write to 0x040004, into the boot block on a
        // loader that wraps. Neither account shows that write.
        RecoveryCase{"AnEchoThatLostAByteOfALostAddressByte",
                     [](auto& b) {
                         b.EditReceived(kCommandWrite,
                                        [](auto& bytes) { bytes.erase(bytes.begin() + 2); });
                         b.EditEcho(kCommandWrite, [](auto& bytes) { bytes.pop_back(); });
                     },
                     kWraps, true, true},
        // The middle address byte arrives as 0xFE: the write at 65,024 runs past the flash's end,
        // into the boot block on a loader that wraps there.
        RecoveryCase{
            "AWriteRunningPastTheTopOnALoaderThatWraps",
            [](auto& b) { b.EditReceived(kCommandWrite, [](auto& bytes) { bytes[3] = 0xFE; }); },
            kWraps, false, true},
        RecoveryCase{
            "AWriteRunningPastTheTopOnALoaderThatStops",
            [](auto& b) { b.EditReceived(kCommandWrite, [](auto& bytes) { bytes[3] = 0xFE; }); },
            kStops, false, false},
        // "WF" arrives as "RF": the echo shows a read waiting for its length, the bytes as sent
        // a write waiting for data.
        RecoveryCase{
            "AWriteArrivingAsARead",
            [](auto& b) { b.EditReceived(kCommandWrite, [](auto& bytes) { bytes[0] = 'R'; }); },
            kStops, true, false},
        RecoveryCase{
            "AWriteArrivingAsAReadOnALoaderWhoseEmptyReadWraps",
            [](auto& b) { b.EditReceived(kCommandWrite, [](auto& bytes) { bytes[0] = 'R'; }); },
            kZeroReadWraps, true, false},
        // "WF 00 04 00" arrives whole but its echo shows "WF 00 04 10": the completion gives the
        // write the image's bytes for 1,040. The loader dropped the command while the host waited
        // for the line to fall quiet, so it takes those bytes as commands, and the image holds
        // "WF 00 08 00" 16 bytes in: a write of block 2 that the completion's end leaves open.
        RecoveryCase{
            "ALoaderThatDroppedItsCommandTakingTheImageAsAWrite",
            [](auto& b) { b.EditEcho(kCommandWrite, [](auto& bytes) { bytes[4] = 0x10; }); },
            kStops, true, false,
            [](UpdaterState& s) {
                constexpr std::array<std::uint8_t, 5> kWriteOfBlock2{'W', 'F', 0x00, 0x08, 0x00};
                const auto at = ImageOffsetOfFlashByte(FlashOffsetOfAddress(0x410)) + 16;
                std::copy(kWriteOfBlock2.begin(), kWriteOfBlock2.end(),
                          s.ImageBuffer.begin() + static_cast<std::ptrdiff_t>(at));
            }}),
    [](const auto& info) { return info.param.name; });

// --- An echo that differed records every block, and so does a way back into step that the
// driver cuts short, which may leave the loader in the middle of a command that the next
// command's bytes would end as a write anywhere. The block's data lose a byte on their way, so
// the loader waits for one more. Writes of the
// exchange: 1 the command, 2 the data, 3 the completion's byte, 4 the neutral byte; reads: 1 the
// command's echo, 2 and 3 the data's echo (short, then nothing), 4 the drain that follows.

struct CutShortCase {
    std::string name;
    std::function<void(EmulatedBoard&)> driverFault;
};

void PrintTo(const CutShortCase& c, std::ostream* out) {
    *out << c.name;
}

class CutShortRecovery : public BlockExchange,
                         public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(CutShortRecovery, RecordsEveryBlock) {
    const CutShortCase& c = GetParam();
    rig.board.EditReceived(kDataWrite, [](auto& bytes) { bytes.erase(bytes.begin() + 100); });
    c.driverFault(rig.board);
    rig.state.StrayWriteBlocks = 0;
    rig.protocol.WriteBlock();
    SCOPED_TRACE("driver calls:\n" + rig.DriverTranscript());

    EXPECT_FALSE(rig.state.LinkStatus.ok());
    EXPECT_TRUE(rig.state.LoaderOutOfStep);
    EXPECT_EQ(rig.state.StrayWriteBlocks, ~std::uint64_t{0});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CutShortRecovery,
    ::testing::Values(
        CutShortCase{"WhenTheDriverWorks", [](auto&) {}},
        CutShortCase{
            "WhenTheDrainFails",
            [](auto& b) { b.FailCall(DriverCall::Read, ExchangeRead(4), kDriverFailure); }},
        CutShortCase{"WhenTheCompletionCannotBeWritten",
                     [](auto& b) { b.FailCall(DriverCall::Write, 3, kDriverFailure); }},
        CutShortCase{"WhenTheNeutralByteCannotBeWritten",
                     [](auto& b) { b.FailCall(DriverCall::Write, 4, kDriverFailure); }}),
    [](const auto& info) { return info.param.name; });

// --- Addresses and lengths that the commands cannot carry are refused before anything is sent.

struct RefusedCase {
    std::string name;
    Exchange exchange;
    std::int32_t address;
    std::int32_t units;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class UnsendableBlock : public BlockExchange, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(UnsendableBlock, IsRefusedAfterThePurgeAlone) {
    const RefusedCase& c = GetParam();
    rig.state.DeviceAddress = c.address;
    rig.state.ReadBackUnits = c.units;
    const std::size_t mark = Mark();
    (rig.protocol.*c.exchange)();
    SCOPED_TRACE("driver calls:\n" + rig.DriverTranscript());

    EXPECT_EQ(rig.state.LinkStatus, TransferFailed());
    const auto calls = CallsSince(mark);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].call, DriverCall::Purge);
    EXPECT_EQ(calls[0].args, std::vector<std::uint32_t>{kFtPurgeRxTx});
    const auto& flash = rig.board.loader().flash();
    EXPECT_TRUE(
        std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == kErasedByte; }));
    EXPECT_TRUE(rig.board.loader().writtenAddresses().empty());
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, UnsendableBlock,
    ::testing::Values(
        RefusedCase{"WriteAt65536", &LoaderProtocol::WriteBlock, 65'536, kReadUnitsPerBlock},
        RefusedCase{"WriteAt70000", &LoaderProtocol::WriteBlock, 70'000, kReadUnitsPerBlock},
        RefusedCase{"WriteAtMinus1", &LoaderProtocol::WriteBlock, -1, kReadUnitsPerBlock},
        RefusedCase{"VerifyAt65536", &LoaderProtocol::VerifyBlock, 65'536, kReadUnitsPerBlock},
        RefusedCase{"VerifyAt70000", &LoaderProtocol::VerifyBlock, 70'000, kReadUnitsPerBlock},
        RefusedCase{"VerifyAtMinus1", &LoaderProtocol::VerifyBlock, -1, kReadUnitsPerBlock},
        RefusedCase{"VerifyOf65536Units", &LoaderProtocol::VerifyBlock, kAddress, 65'536},
        RefusedCase{"VerifyOf513Units", &LoaderProtocol::VerifyBlock, kAddress, 513},
        RefusedCase{"VerifyOfMinus1Units", &LoaderProtocol::VerifyBlock, kAddress, -1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvo::testing
