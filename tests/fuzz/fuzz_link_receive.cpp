// Fuzz target for the serial link and the loader commands: a scripted driver, fed by the input,
// decides every status and every read's delivery while the input also picks the operations
// (open, send, receive, identify, block write, block verify, close) and their counts, addresses
// and block lengths, in range and out of it. After each operation the target checks what must
// hold whatever the driver does.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "link/serial_link.h"
#include "protocol/loader_protocol.h"
#include "scripted_board.h"
#include "scripted_driver.h"
#include "scripted_pump.h"
#include "state/updater_state.h"

namespace korvo::fuzz {
namespace {

// Caps a long input so that one run stays short. The loop also stops as soon as the input is used
// up, whichever comes first.
constexpr int kMaxOperations = 48;
constexpr std::uint8_t kArmPumpFrom = 0xF0;  // an operation's first byte from here on arms the
                                             // pump to close the link after (low nibble + 1) pumps
constexpr std::size_t kMaxCommandText = 16;
constexpr std::uint32_t kSmallCount = 16;
constexpr std::size_t kMaxBlockPrefix = 64;
constexpr std::uint32_t kLastFlashBlock = 62;  // device addresses 0 to 63,488 in steps of 1024

// Values on both sides of 4096 and of 65536, plus a negative and both ends of the 32-bit range,
// where a range test that is off by one or ignores the sign would show.
constexpr std::int32_t kCountEdges[] = {-1,    0,     4095,      4096,     4097,
                                        65535, 65536, INT32_MIN, INT32_MAX};
// 65'537 and 0x1000000 matter because their low 16 bits are 1 and 0: cut down to the two address
// bytes of a command, they would pass for valid addresses.
constexpr std::int32_t kAddressEdges[] = {-1,     0,         63'488,    65'535,   65'536,
                                          65'537, 0x1000000, INT32_MIN, INT32_MAX};
// 512 units of 4 bytes make one block of 2048 bytes, hence the neighbours 511 and 513. 0x40000000
// times 4 is 2^32, which wraps to 0 in 32-bit arithmetic and would slip past a length test made
// after the multiplication.
constexpr std::int32_t kUnitsEdges[] = {-1,     0,      1,          511,       512,      513,
                                        65'535, 65'536, 0x40000000, INT32_MIN, INT32_MAX};

// What a command's address bytes (middle and low) and length bytes (high and low) can carry.
constexpr std::int32_t kCarriedAddresses = 65'536;
// First value that two length bytes can no longer hold; 65,535 is still carried.
constexpr std::int32_t kCarriedLengths = 65'536;

constexpr std::array<std::uint8_t, 2> kIdentify{'G', 'I'};
// Completions of an open command, then one byte no command begins with.
constexpr std::size_t kMostRecoveryWrites = 4;
// Compared with the start of RxBuffer after a block write that reports success.
constexpr std::array<std::uint8_t, 2> kOkay{'O', 'K'};

// The values must stay contiguous from 0, because the main loop draws a number from 0 to
// kLastOperation and casts it. An operation added after kClose is drawn only if kLastOperation
// moves with it.
enum Operation : std::uint32_t {
    kOpen,
    kSend,
    kReceive,
    kIdentifyDevice,
    kWriteBlock,
    kVerifyBlock,
    kClose,
    kLastOperation = kClose,
};

// N is deduced from the array, so a table can grow without touching its callers. With nine entries
// the draw is UpTo(8), one input byte modulo 9, which reaches the last entry and never goes past
// it.
template <std::size_t N>
std::int32_t Pick(FuzzInput& input, const std::int32_t (&edges)[N]) {
    return edges[input.UpTo(N - 1)];
}

// The first draw chooses how wild the count is: small, anywhere within the text buffer, an edge
// value, or any 32-bit pattern. Spent input draws case 0 and then the count 0.
std::int32_t FuzzCount(FuzzInput& input) {
    switch (input.UpTo(3)) {
        case 0:
            return static_cast<std::int32_t>(input.UpTo(kSmallCount));
        case 1:
            return static_cast<std::int32_t>(input.UpTo(kTextBufferBytes));
        case 2:
            return Pick(input, kCountEdges);
        default:
            // The cast lets the top bit become the sign, so roughly half of the patterns give a
            // negative count.
            return static_cast<std::int32_t>(input.Word32());
    }
}

std::int32_t FuzzAddress(FuzzInput& input) {
    switch (input.UpTo(3)) {
        case 0:
            // Multiples of 1024, as a real update would use: a draw of 62 gives 63,488, the
            // highest. Spent input ends here with address 0.
            return static_cast<std::int32_t>(1024 * input.UpTo(kLastFlashBlock));
        case 1:
            return static_cast<std::int32_t>(input.UpTo(65'535));
        case 2:
            return Pick(input, kAddressEdges);
        default:
            return static_cast<std::int32_t>(input.Word32());
    }
}

// Case 0 asks for exactly one block without drawing anything more, so a read-back that can match
// is common, and it is also what spent input gives. The other cases cover shorter lengths, edge
// values and arbitrary ones.
std::int32_t FuzzReadBackUnits(FuzzInput& input) {
    switch (input.UpTo(3)) {
        case 0:
            return static_cast<std::int32_t>(kBlockBytes / 4);
        case 1:
            return static_cast<std::int32_t>(input.UpTo(kBlockBytes / 4));
        case 2:
            return Pick(input, kUnitsEdges);
        default:
            return static_cast<std::int32_t>(input.Word32());
    }
}

// Decides which outcome Write and Verify expect: 65,535 must be sent, while -1 and 65,536 must be
// refused before anything is written.
bool AddressFits(std::int32_t address) {
    return address >= 0 && address < kCarriedAddresses;
}

bool UnitsFit(std::int32_t units) {
    return units >= 0 && units < kCarriedLengths;
}

// Used for reads, where an input/output error does not end a receive: the bytes still count and
// the status 4 shows up in the final result. Writes are judged more strictly, against kFtOk alone.
bool Succeeded(FtStatus status) {
    return status == kFtOk || status == kFtIoError;
}

// The record is large (its image buffers alone hold 655,400 bytes), so one record serves every
// run; each run starts with the link's and the loader commands' fields as at program start.
UpdaterState& FreshState() {
    // Built on the first call and shared by later runs, so fields not reset below carry over from
    // one input to the next. A field that the link or the loader commands start to depend on has
    // to be reset here too, or an input may no longer reproduce its result on its own.
    static const auto record = std::make_unique<UpdaterState>();
    UpdaterState& s = *record;
    s.LinkHandle = 0;
    s.LinkStatus = {};
    s.TxBuffer = BlankText();
    s.RxBuffer = BlankText();
    s.TxCount = 0;
    s.RxCount = 0;
    s.ReadTimedOut = false;
    s.ReadFailed = false;
    s.DeviceMajor = 0;
    s.DeviceMinor = 0;
    s.AnswerMeansVersionOneTwo = false;
    s.BlockBuffer.fill(0);
    s.ReadBackBuffer.fill(0);
    s.ReadBackUnits = 0;
    s.DeviceAddress = 0;
    return s;
}

// Everything one run drives, built around the state record.
struct LinkRig {
    // Members are initialised in the order they are declared below, not in the order of this list.
    // Each object takes references to ones declared above it, so moving a declaration could hand a
    // constructor something not yet built.
    explicit LinkRig(FuzzInput& in)
        : input(in),
          state(FreshState()),
          board(in),
          driver(in, board, state),
          pump(driver),
          link(state, driver, pump),
          protocol(link) {}

    // Owned by the caller and shared with the board and the driver, so their scripted decisions
    // and the choice of operations consume the same bytes in turn. The input must outlive the rig.
    FuzzInput& input;
    UpdaterState& state;
    ScriptedBoard board;
    ScriptedDriver driver;
    ScriptedPump pump;
    SerialLink link;
    LoaderProtocol protocol;
};

// Fills the whole buffer with one byte and then overwrites up to 64 leading bytes from the input.
// A few input bytes thus give a full block with a varied start, and no content survives from an
// earlier operation.
void FillBlock(LinkRig& rig) {
    const std::uint8_t pattern = rig.input.Byte();
    rig.state.BlockBuffer.fill(pattern);
    // The length is drawn before the bytes it counts, because the argument is evaluated before
    // Take runs. Take may return fewer bytes than asked, and copying an empty prefix leaves the
    // plain pattern.
    const std::span<const std::uint8_t> prefix = rig.input.Take(rig.input.UpTo(kMaxBlockPrefix));
    std::copy(prefix.begin(), prefix.end(), rig.state.BlockBuffer.begin());
}

// Fillers that end whatever command the loader was left in: an exchange that follows one that met
// silence begins with them, and every way back into step ends with them, in up to three rounds.
constexpr std::size_t kMostFlushWrites = 6;
// Source and length both matter: a data block made up of filler bytes comes from BlockBuffer and
// is exactly kBlockBytes long, so it is not mistaken for a flush.
bool IsFlush(const WriteRecord& write) {
    return write.source == StateBuffer::kTx && write.bytes.size() > kBlockBytes &&
           std::all_of(write.bytes.begin(), write.bytes.end(),
                       [](std::uint8_t byte) { return byte == kFillerByte; });
}

// The exchange's own writes: those after the fillers it may begin with.
std::vector<WriteRecord> WithoutLeadingFlushes(const std::vector<WriteRecord>& writes) {
    // Stops at the first write that is not a flush. Flushes further on stay in the list, which is
    // why the recovery limits in Write and Verify make room for kMostFlushWrites.
    const auto first = std::find_if_not(writes.begin(), writes.end(), IsFlush);
    return {first, writes.end()};
}

// The comparison takes both end iterators, so a write that is too short or too long does not match
// even when its common part agrees.
bool WriteIs(const WriteRecord& write, StateBuffer source, std::span<const std::uint8_t> bytes) {
    return write.source == source && write.offset == 0 &&
           std::equal(write.bytes.begin(), write.bytes.end(), bytes.begin(), bytes.end());
}

// A receive that ended short: its last read's status, and the transfer failed.
LinkResult EndedShort(const ReceiveRecord& r) {
    // The status alone does not tell failure: after an empty read it can be kFtOk, and only the
    // TransferFailed part then marks the receive as failed.
    return {r.lastStatus, LinkFault::TransferFailed};
}

// Rules that hold after any operation, successful or not, and so also when the pump closed the
// link in the middle of one.
void CheckAlways(const LinkRig& rig) {
    const UpdaterState& s = rig.state;
    const FtStatus carried = s.LinkStatus.ftStatus;
    // 0 and 4 are accepted without asking the driver; any other status has to be one that it
    // really returned, so the link cannot make one up.
    FUZZ_CHECK(carried == kFtOk || carried == kFtIoError || rig.driver.Returned(carried),
               "LinkStatus carries 0, 4 or a status that the driver returned");
    FUZZ_CHECK(!(s.ReadTimedOut && s.ReadFailed), "ReadTimedOut and ReadFailed are never both set");
    FUZZ_CHECK(s.LinkHandle == 0 || s.LinkHandle == rig.driver.openHandle(),
               "LinkHandle is 0 or the handle that the driver holds open");
}

// ReceiveReply's outcome, judged from the driver's record of the reads that it made.
void CheckReceiveReply(const LinkRig& rig, std::uint64_t receivesBefore) {
    // receivesBefore has to be read before the receive starts, since the comparison of numbers is
    // what shows whether a new receive took place or the record is still an older one.
    const UpdaterState& s = rig.state;
    const ReceiveRecord& r = rig.driver.receive();
    if (s.RxCount < 0 || static_cast<std::size_t>(s.RxCount) > kTextBufferBytes) {
        FUZZ_CHECK(r.number == receivesBefore, "a count past RxBuffer is not read");
        FUZZ_CHECK(!s.LinkStatus.ok(), "a count past RxBuffer fails the receive");
        return;
    }
    FUZZ_CHECK(r.number == receivesBefore + 1 && r.target == StateBuffer::kRx,
               "a receive reads into RxBuffer from its start");
    // A count of 0 still costs one read. Otherwise a read that brings nothing ends the receive, so
    // the longest case is one byte per read: a count of 3 allows at most three reads.
    FUZZ_CHECK(r.reads >= 1 && r.reads <= std::max(1, s.RxCount),
               "a receive makes at least one read and at most RxCount");
    const std::size_t n = r.bytes.size();
    // Checking the tail for blanks catches text left over from a longer earlier reply, which could
    // otherwise be taken for part of this one.
    FUZZ_CHECK(std::equal(r.bytes.begin(), r.bytes.end(), s.RxBuffer.begin()) &&
                   std::all_of(s.RxBuffer.begin() + static_cast<std::ptrdiff_t>(n),
                               s.RxBuffer.end(), [](std::uint8_t b) { return b == kBlank; }),
               "RxBuffer holds the bytes received, in order, followed by blanks");
    // The status is tested before the byte count, so a read that fails and also reports nothing
    // must set ReadFailed and not ReadTimedOut.
    if (!Succeeded(r.lastStatus)) {
        FUZZ_CHECK(s.LinkStatus == EndedShort(r) && s.ReadFailed && !s.ReadTimedOut,
                   "a failed read ends the receive failed, with its status and ReadFailed");
    } else if (r.lastReported == 0) {
        FUZZ_CHECK(s.LinkStatus == EndedShort(r) && s.ReadTimedOut && !s.ReadFailed,
                   "an empty read ends the receive failed, with its status and ReadTimedOut");
    } else {
        FUZZ_CHECK(n == static_cast<std::size_t>(s.RxCount),
                   "a receive ends without a flag only with RxCount bytes");
        // An input/output error on the last read leaves status 4 here although all bytes arrived
        // and neither flag is set.
        FUZZ_CHECK(
            s.LinkStatus == LinkResult::Driver(r.lastStatus) && !s.ReadTimedOut && !s.ReadFailed,
            "a complete receive ends with the last read's status, 0 or 4");
    }
}

// Disarms the pump first, overriding what the main loop armed, because a link closed during the
// open would break the checks below. A link that is already open is closed before the new open, so
// its handle is not lost.
void Open(LinkRig& rig) {
    UpdaterState& s = rig.state;
    rig.pump.Arm(rig.link, 0);
    if (s.LinkHandle != 0) {
        rig.link.CloseLink();
        FUZZ_CHECK(s.LinkHandle == 0 && rig.driver.openHandle() == 0, "CloseLink closes the link");
    }
    rig.link.OpenLink();
    // Handle and status must agree: an open handle with a failure, or handle 0 with success, would
    // mislead whatever uses the link next.
    FUZZ_CHECK(
        (s.LinkHandle != 0 && s.LinkStatus.ok()) || (s.LinkHandle == 0 && !s.LinkStatus.ok()),
        "OpenLink leaves an open handle with status 0, or handle 0 with a failure");
}

// Text and count are drawn separately, so TxCount may cut the text short, run on into the padding,
// or lie outside the buffer. A count in range must go out in a single write and then be answered
// by an echo of the same length.
void Send(LinkRig& rig) {
    UpdaterState& s = rig.state;
    StorePadded(s.TxBuffer, rig.input.Take(rig.input.UpTo(kMaxCommandText)));
    s.TxCount = FuzzCount(rig.input);
    const std::uint64_t receivesBefore = rig.driver.receive().number;
    rig.link.SendCommand();

    const auto& writes = rig.driver.writes();
    if (s.TxCount < 0 || static_cast<std::size_t>(s.TxCount) > kTextBufferBytes) {
        FUZZ_CHECK(writes.empty() && rig.driver.readsInOperation() == 0 && !s.LinkStatus.ok(),
                   "a TxCount past TxBuffer sends and reads nothing and fails");
        return;
    }
    FUZZ_CHECK(writes.size() == 1 && writes[0].source == StateBuffer::kTx &&
                   writes[0].offset == 0 &&
                   writes[0].bytes.size() == static_cast<std::size_t>(s.TxCount),
               "SendCommand writes the first TxCount bytes of TxBuffer, once");
    // Any status but kFtOk stops here, even the input/output error that a read would survive, and
    // the echo must not be waited for.
    if (writes[0].status != kFtOk) {
        FUZZ_CHECK(s.LinkStatus == LinkResult::Driver(writes[0].status) &&
                       rig.driver.readsInOperation() == 0,
                   "a failed write ends SendCommand with its status, without reading");
        return;
    }
    FUZZ_CHECK(s.RxCount == s.TxCount, "the echo read asks for as many bytes as were written");
    CheckReceiveReply(rig, receivesBefore);
}

// Receives without sending first, so RxCount is free to take values that SendCommand's echo would
// not produce, including negative ones.
void Receive(LinkRig& rig) {
    rig.state.RxCount = FuzzCount(rig.input);
    const std::uint64_t receivesBefore = rig.driver.receive().number;
    rig.link.ReceiveReply();
    CheckReceiveReply(rig, receivesBefore);
}

// The version fields are saved beforehand because a failed identify must leave the previous answer
// intact. The nibble limit is checked before the status, so it covers the failed case as well.
void Identify(LinkRig& rig) {
    UpdaterState& s = rig.state;
    const std::uint8_t major = s.DeviceMajor;
    const std::uint8_t minor = s.DeviceMinor;
    const bool versionOneTwo = s.AnswerMeansVersionOneTwo;
    rig.protocol.IdentifyDevice();
    FUZZ_CHECK(s.DeviceMajor <= 15 && s.DeviceMinor <= 15, "the device version is two nibbles");
    if (!s.LinkStatus.ok()) {
        FUZZ_CHECK(s.DeviceMajor == major && s.DeviceMinor == minor &&
                       s.AnswerMeansVersionOneTwo == versionOneTwo,
                   "a failed identify leaves the version fields alone");
        return;
    }
    const auto writes = WithoutLeadingFlushes(rig.driver.writes());
    FUZZ_CHECK(writes.size() == 1 && WriteIs(writes[0], StateBuffer::kTx, kIdentify),
               "a successful identify sent \"GI\" and nothing else");
}

// Address and block are copied before the call, and the expected bytes are built from those
// copies. WriteBlock could therefore not hide a change to its own inputs.
void Write(LinkRig& rig) {
    UpdaterState& s = rig.state;
    s.DeviceAddress = FuzzAddress(rig.input);
    FillBlock(rig);
    const std::int32_t address = s.DeviceAddress;
    const auto block = s.BlockBuffer;
    rig.protocol.WriteBlock();

    FUZZ_CHECK(s.DeviceAddress == address && s.BlockBuffer == block,
               "WriteBlock changes neither DeviceAddress nor BlockBuffer");
    const auto writes = WithoutLeadingFlushes(rig.driver.writes());
    if (!AddressFits(address)) {
        FUZZ_CHECK(writes.empty() && !s.LinkStatus.ok(),
                   "an address the command cannot carry sends nothing and fails");
        return;
    }
    // The third byte is 0 because an address that got this far is below 65,536. Address 63,488 is
    // 0xF800 and goes out as 0, 0xF8, 0x00.
    const std::array<std::uint8_t, 5> command{'W', 'F', 0, static_cast<std::uint8_t>(address >> 8),
                                              static_cast<std::uint8_t>(address & 0xFF)};
    // After an exchange that went wrong, a few more writes bring the loader back to rest.
    FUZZ_CHECK(writes.size() <= 2 || !s.LinkStatus.ok(),
               "a successful WriteBlock writes a command and a block only");
    // Two writes for the exchange, four for completing an open command and six for flushes make at
    // most 12, which keeps a recovery from retrying without end.
    FUZZ_CHECK(writes.size() <= 2 + kMostRecoveryWrites + kMostFlushWrites,
               "WriteBlock's recovery ends");
    // The list may be empty when the exchange failed before its first write; success is held to
    // exactly two writes further down.
    FUZZ_CHECK(writes.empty() || WriteIs(writes[0], StateBuffer::kTx, command),
               "WriteBlock's first write is \"WF\" with DeviceAddress");
    // The second write may instead be a recovery write from TxBuffer, after a command that went
    // unanswered for example, so the content is compared only when it came from BlockBuffer.
    FUZZ_CHECK(writes.size() < 2 || writes[1].source != StateBuffer::kBlock ||
                   WriteIs(writes[1], StateBuffer::kBlock, std::span(block).first(kBlockBytes)),
               "WriteBlock sends BlockBuffer's first 2048 bytes as they are");
    if (s.LinkStatus.ok()) {
        FUZZ_CHECK(writes.size() == 2 && writes[0].status == kFtOk && writes[1].status == kFtOk,
                   "a successful block write sent the command and the block");
        FUZZ_CHECK(std::equal(kOkay.begin(), kOkay.end(), s.RxBuffer.begin()),
                   "a successful block write was acknowledged with \"OK\"");
        FUZZ_CHECK(!s.ReadTimedOut && !s.ReadFailed, "a successful block write sets no flag");
    }
}

// VerifyBlock compares what the board returns with BlockBuffer, so success here claims an exact
// match. Address and length are drawn independently, and either one out of range must stop the
// command before it is sent.
void Verify(LinkRig& rig) {
    UpdaterState& s = rig.state;
    s.DeviceAddress = FuzzAddress(rig.input);
    s.ReadBackUnits = FuzzReadBackUnits(rig.input);
    FillBlock(rig);
    // An even byte, or spent input, gives the board the same block, so that a matching read-back
    // is within reach; otherwise the board keeps what it had and a mismatch is likely.
    if (rig.input.Byte() % 2 == 0) {
        rig.board.Hold(s.DeviceAddress, std::span(s.BlockBuffer).first(kBlockBytes));
    }
    const std::int32_t address = s.DeviceAddress;
    const std::int32_t units = s.ReadBackUnits;
    const auto block = s.BlockBuffer;
    const std::uint64_t receivesBefore = rig.driver.receive().number;
    rig.protocol.VerifyBlock();

    FUZZ_CHECK(s.BlockBuffer == block, "VerifyBlock leaves BlockBuffer alone");
    const auto writes = WithoutLeadingFlushes(rig.driver.writes());
    if (!AddressFits(address) || !UnitsFit(units)) {
        FUZZ_CHECK(writes.empty() && !s.LinkStatus.ok(),
                   "an address or length the command cannot carry sends nothing and fails");
        return;
    }
    // Both numbers go out high byte first: 512 units are 0x02, 0x00.
    const std::array<std::uint8_t, 7> command{'R',
                                              'F',
                                              0,
                                              static_cast<std::uint8_t>(address >> 8),
                                              static_cast<std::uint8_t>(address & 0xFF),
                                              static_cast<std::uint8_t>(units >> 8),
                                              static_cast<std::uint8_t>(units & 0xFF)};
    FUZZ_CHECK(writes.empty() || WriteIs(writes[0], StateBuffer::kTx, command),
               "VerifyBlock's first write is \"RF\" with DeviceAddress and ReadBackUnits");
    FUZZ_CHECK(writes.size() <= 1 || !s.LinkStatus.ok(),
               "a successful VerifyBlock writes its command only");
    // One command, four completions and six flushes: at most 11 writes.
    FUZZ_CHECK(writes.size() <= 1 + kMostRecoveryWrites + kMostFlushWrites,
               "VerifyBlock's recovery ends");

    const ReceiveRecord& r = rig.driver.receive();
    // Widened before multiplying. Units are at most 65,535 here, so the length is at most 262,140
    // bytes.
    const auto length = 4 * static_cast<std::size_t>(units);
    if (s.LinkStatus.ok()) {
        FUZZ_CHECK(writes.size() == 1 && writes[0].status == kFtOk,
                   "a successful verify sent its command");
        FUZZ_CHECK(length <= s.ReadBackBuffer.size(), "a successful verify fits ReadBackBuffer");
        FUZZ_CHECK(std::equal(s.ReadBackBuffer.begin(),
                              s.ReadBackBuffer.begin() + static_cast<std::ptrdiff_t>(length),
                              s.BlockBuffer.begin()),
                   "a successful verify read back exactly BlockBuffer");
        FUZZ_CHECK(!s.ReadTimedOut && !s.ReadFailed, "a successful verify sets no flag");
    }
    // The driver's record outlives an operation, so the number shows that it is new and the target
    // that it is the block's. If recovery made the latest receive into another buffer, there is
    // nothing to judge here.
    if (r.number > receivesBefore && r.target == StateBuffer::kReadBack) {
        // The block's own receive ran; judge its end from the reads the driver saw.
        if (!Succeeded(r.lastStatus)) {
            FUZZ_CHECK(s.LinkStatus == EndedShort(r) && s.ReadFailed,
                       "a failed read-back read ends failed, with its status and ReadFailed");
        } else if (r.lastReported == 0) {
            FUZZ_CHECK(s.LinkStatus == EndedShort(r) && s.ReadTimedOut,
                       "an empty read-back read ends failed, with its status and ReadTimedOut");
        } else {
            FUZZ_CHECK(r.bytes.size() == length, "a read-back ends without a flag only when whole");
            const bool same = std::equal(r.bytes.begin(), r.bytes.end(), block.begin());
            // Status 4 takes precedence over the comparison, so even equal bytes are not reported
            // as success after an input/output error. Without one, equal bytes give the plain
            // success value and different bytes give kFtOk with TransferFailed.
            const LinkResult expected = r.lastStatus == kFtIoError ? LinkResult::Driver(kFtIoError)
                                        : same                     ? LinkResult{}
                                               : LinkResult{kFtOk, LinkFault::TransferFailed};
            FUZZ_CHECK(s.LinkStatus == expected,
                       "a whole read-back ends with 4 after an input/output error, else 0 "
                       "exactly when it equals BlockBuffer");
        }
    }
}

// Also runs when the link is already closed, by an earlier operation or a failed open, and the
// result must be the same.
void Close(LinkRig& rig) {
    rig.link.CloseLink();
    FUZZ_CHECK(rig.state.LinkHandle == 0 && rig.driver.openHandle() == 0,
               "CloseLink closes the link");
}

}  // namespace
}  // namespace korvo::fuzz

// Builds a fresh rig, opens the link, then lets the input choose operations until it or the limit
// runs out. Each operation checks its own outcome and CheckAlways follows; a closing step confirms
// that no handle remains.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvo::fuzz;

    FuzzInput input(std::span(data, size));
    LinkRig rig(input);

    // Starts a new record of writes and reads. The checks count writes per operation, so without
    // this call an earlier operation's writes would be judged as part of the next.
    rig.driver.BeginOperation();
    Open(rig);  // start-up opens the link first
    CheckAlways(rig);

    // Stopping at the end of the input avoids a tail of identical operations, since spent input
    // would draw kOpen each time.
    for (int i = 0; i < kMaxOperations && !input.Exhausted(); ++i) {
        const auto operation = static_cast<Operation>(input.UpTo(kLastOperation));
        const std::uint8_t arm = input.Byte();
        // 0xF0 closes the link after 1 pump and 0xFF after 16; a byte below 0xF0 passes 0, which
        // also clears what the previous operation armed.
        rig.pump.Arm(rig.link, arm >= kArmPumpFrom ? (arm & 0x0F) + 1 : 0);
        rig.driver.BeginOperation();
        switch (operation) {
            case kOpen:
                Open(rig);
                break;
            case kSend:
                Send(rig);
                break;
            case kReceive:
                Receive(rig);
                break;
            case kIdentifyDevice:
                Identify(rig);
                break;
            case kWriteBlock:
                Write(rig);
                break;
            case kVerifyBlock:
                Verify(rig);
                break;
            case kClose:
                Close(rig);
                break;
        }
        CheckAlways(rig);
    }

    // May follow a close or a failed open, so it has to work with handle 0 too.
    rig.link.CloseLink();  // the window's unload
    FUZZ_CHECK(rig.driver.openHandle() == 0, "no handle is left open at the end");
    return 0;
}
