// The update loader's commands over the serial link: "GI" identifies the loader and its firmware
// version, "WF" writes one 2048-byte block, "RF" reads a block back for comparison. The wire has
// no checksum: every echo is compared with what was sent, and a loader that received something
// else is brought back to idle before anything else is sent.
#include "protocol/loader_protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "state/firmware_version.h"

namespace korvo {
namespace {

// True when the `count` bytes at `received` are the start of the `owedCount` bytes at `owed`:
// all that a loader which fell silent may have sent of them.
bool IsStartOf(const std::uint8_t* received, std::size_t count, const std::uint8_t* owed,
               std::size_t owedCount) {
    return count <= owedCount && std::equal(received, received + count, owed);
}

// A stray write past the blocks the update writes is given the flash's erased value rather than
// bytes of the image's unsent last block.
constexpr std::size_t kUpdatedFlashBytes =
    FlashOffsetOfAddress(static_cast<std::uint32_t>(DeviceAddressOfBlock(kUpdatedBlocks)));
constexpr std::uint32_t kAddressMask = kAddressLimit - 1;
constexpr int kCompletionRounds = 3;  // tries at completing a command whose completion went wrong
constexpr std::size_t kDrainRounds = 8;  // 8 x 4096 bytes: more than any answer the host asks for
// Fillers enough to end any command from any point in it: a write's header and its whole block.
constexpr std::size_t kFlushBytes = kWriteHeaderBytes + kBlockBytes;
static_assert(kFlushBytes <= kTextBufferBytes, "a flush's echo fits RxBuffer");
constexpr int kFlushRounds = 3;
// The longest answer a loader may owe: a read whose length it takes as 65,536 units.
constexpr std::size_t kLongestAnswerBytes = kReadUnitBytes * kReadLengthLimit;

bool AddressFits(std::int32_t address) {
    return address >= 0 && address < kAddressLimit;
}

// Stores "XY" followed by the address, most significant byte first, at the start of TxBuffer;
// returns the number of bytes stored. The address must fit, so the high byte is always 0.
std::int32_t StoreAddressedCommand(TextBuffer& tx, const std::array<std::uint8_t, 2>& name,
                                   std::int32_t address) {
    const auto a = EncodeAddress(static_cast<std::uint32_t>(address));
    const std::array<std::uint8_t, kWriteHeaderBytes> command{name[0], name[1], a[0], a[1], a[2]};
    StorePadded(tx, command);
    return static_cast<std::int32_t>(command.size());
}

}  // namespace

void LoaderProtocol::EchoLog::Append(const std::uint8_t* from, std::size_t n) {
    const std::size_t room = bytes.size() - count;
    const std::size_t taken = std::min(n, room);
    std::copy_n(from, taken, bytes.begin() + static_cast<std::ptrdiff_t>(count));
    count += taken;
}

void LoaderProtocol::LogReceived(EchoLog& echo) {
    echo.Append(m_state.RxBuffer.data(), m_link.received());
}

bool LoaderProtocol::SendCommandInStep() {
    switch (m_link.SendCheckedCommand()) {
        case CommandEcho::AsSent:
            return true;
        case CommandEcho::WriteFailed:
            return false;  // nothing reached the loader
        case CommandEcho::Differed:
            ResynchroniseCommand();
            return false;
    }
    return false;
}

void LoaderProtocol::ResynchroniseCommand() {
    EchoLog echo;
    EchoLog sent;
    LogReceived(echo);
    sent.Append(m_state.TxBuffer.data(), static_cast<std::size_t>(m_state.TxCount));
    Resynchronise(echo, sent,
                  IsStartOf(echo.bytes.data(), echo.count, sent.bytes.data(), sent.count));
}

void LoaderProtocol::IdentifyDevice() {
    m_state.LoaderFellSilent = false;
    if (!BringBackInStep()) {
        m_state.LinkStatus.fault = LinkFault::TransferFailed;
        return;
    }
    StorePadded(m_state.TxBuffer, kIdentifyCommand);
    m_state.TxCount = static_cast<std::int32_t>(kIdentifyCommand.size());
    if (!SendCommandInStep()) {
        return;
    }
    m_state.RxCount = kIdentifyAnswerBytes;
    m_link.ReceiveReply();
    if (!m_state.LinkStatus.ok()) {
        return;
    }
    const std::uint8_t marker = m_state.RxBuffer[2];
    const std::uint8_t version = m_state.RxBuffer[3];
    m_state.AnswerMeansVersionOneTwo =
        marker == kVersionOneTwoMarker && version == kVersionOneTwoVersionByte;
    if (m_state.RxBuffer[0] != kIdentifyMagic[0] || m_state.RxBuffer[1] != kIdentifyMagic[1]) {
        return;
    }
    const FirmwareVersion split = SplitVersionByte(version);
    m_state.DeviceMajor = split.major;
    m_state.DeviceMinor = split.minor;
}

void LoaderProtocol::WriteBlock() {
    m_state.LinkStatus = LinkResult::Driver(m_link.Purge());
    if (!AddressFits(m_state.DeviceAddress)) {
        // The command cannot carry it; sending a wrapped address would write the wrong block.
        m_state.LinkStatus.fault = LinkFault::TransferFailed;
        return;
    }
    m_state.LoaderFellSilent = false;
    if (!BringBackInStep()) {
        m_state.LinkStatus.fault = LinkFault::TransferFailed;
        return;
    }
    m_state.TxCount = StoreAddressedCommand(m_state.TxBuffer, kWriteCommand, m_state.DeviceAddress);
    // After an echo that differed the loader may have started a write at another address, or
    // none: no data goes out until it is known which.
    if (!SendCommandInStep()) {
        return;
    }
    // From here on the exchange as sent is the header and the block.
    EchoLog echo;
    EchoLog sent;
    echo.Append(m_state.TxBuffer.data(), kWriteHeaderBytes);
    sent.Append(m_state.TxBuffer.data(), kWriteHeaderBytes);
    sent.Append(m_state.BlockBuffer.data(), kBlockBytes);

    m_state.TxCount = static_cast<std::int32_t>(kBlockBytes);
    const FtStatus dataStatus = m_link.Write(m_state.BlockBuffer.data(), kBlockBytes);
    if (dataStatus != kFtOk) {
        // The loader holds a whole command and waits for data that may never have left.
        sent.count = kWriteHeaderBytes;
        Resynchronise(echo, sent, true);
        m_state.LinkStatus = LinkResult::Driver(dataStatus);
        return;
    }
    m_state.RxCount = static_cast<std::int32_t>(kBlockBytes);
    m_link.ReceiveReply();
    const bool dataEchoed =
        m_state.LinkStatus.ok() && m_link.received() == kBlockBytes &&
        std::memcmp(m_state.RxBuffer.data(), m_state.BlockBuffer.data(), kBlockBytes) == 0;
    if (!dataEchoed) {
        const std::size_t arrived = m_link.received();
        const bool startAsSent =
            IsStartOf(m_state.RxBuffer.data(), arrived, m_state.BlockBuffer.data(), kBlockBytes);
        LogReceived(echo);
        Resynchronise(echo, sent, startAsSent);
        return;
    }

    m_state.RxCount = kAcknowledgementBytes;
    m_link.ReceiveReply();
    const bool acknowledged =
        m_state.RxBuffer[0] == kAcknowledgement[0] && m_state.RxBuffer[1] == kAcknowledgement[1];
    const bool refused = m_state.LinkStatus.ok() && m_state.RxBuffer[0] == kRefusal[0] &&
                         m_state.RxBuffer[1] == kRefusal[1];
    if (refused) {
        // Every echo was right and the loader answered its refusal whole: it has taken the whole
        // command and is idle, so the write can be tried again at once.
        m_state.LinkStatus.fault = LinkFault::TransferFailed;
        return;
    }
    if (!acknowledged || !m_state.LinkStatus.ok()) {
        LinkResult status = m_state.LinkStatus;
        if (!acknowledged) {
            status.fault = LinkFault::TransferFailed;
        }
        // The start of "OK" or of "NO", or nothing, is all a silent loader may have sent.
        const std::size_t arrived = std::min<std::size_t>(m_link.received(), kAcknowledgementBytes);
        const auto startOf = [&](const std::array<std::uint8_t, 2>& answer) {
            return IsStartOf(m_state.RxBuffer.data(), arrived, answer.data(), answer.size());
        };
        const bool startAsSent = startOf(kAcknowledgement) || startOf(kRefusal);
        echo.Append(m_state.BlockBuffer.data(), kBlockBytes);
        Resynchronise(echo, sent, startAsSent);
        if (m_state.LinkStatus.transferFailed()) {
            m_state.LinkStatus = status;
        }
    }
}

void LoaderProtocol::VerifyBlock() {
    ReadBack(Compare::WithBlockBuffer);
}

void LoaderProtocol::ReadBlock() {
    ReadBack(Compare::Nothing);
}

void LoaderProtocol::ReadBack(Compare compare) {
    m_state.LinkStatus = LinkResult::Driver(m_link.Purge());
    const std::int32_t units = m_state.ReadBackUnits;
    // A read-back must fit ReadBackBuffer's block, which also keeps the length within the two
    // bytes the command gives it.
    const bool lengthFits =
        units >= 0 && static_cast<std::size_t>(units) * kReadUnitBytes <= kBlockBytes;
    if (!AddressFits(m_state.DeviceAddress) || !lengthFits) {
        m_state.LinkStatus.fault = LinkFault::TransferFailed;
        return;
    }
    m_state.LoaderFellSilent = false;
    if (!BringBackInStep()) {
        m_state.LinkStatus.fault = LinkFault::TransferFailed;
        return;
    }
    StoreAddressedCommand(m_state.TxBuffer, kReadCommand, m_state.DeviceAddress);
    const auto length = EncodeReadLength(static_cast<std::uint32_t>(units));
    std::copy(length.begin(), length.end(), m_state.TxBuffer.begin() + kReadLengthPosition);
    m_state.TxCount = static_cast<std::int32_t>(kReadCommandBytes);
    // After an echo that differed, a changed letter may have turned the read into a write of this
    // very block.
    if (!SendCommandInStep()) {
        return;
    }
    m_state.RxCount = static_cast<std::int32_t>(kReadUnitBytes) * units;
    ReceiveReadBack(compare);
    if (!m_state.LinkStatus.ok() && !m_state.ReadFailed) {
        // What is left of a lengthened or late answer must not reach the next exchange. An
        // answer that stopped short with nothing after it is the loader falling silent.
        const LinkResult status = m_state.LinkStatus;
        const bool timedOut = m_state.ReadTimedOut;
        EchoLog rest;
        DrainLine(&rest);
        m_state.LoaderFellSilent = timedOut && rest.count == 0;
        m_state.LinkStatus = status;
        m_state.ReadTimedOut = timedOut;
        m_state.ReadFailed = false;
    }
}

void LoaderProtocol::ReceiveBlock() {
    ReceiveReadBack(Compare::WithBlockBuffer);
}

void LoaderProtocol::ReceiveReadBack(Compare compare) {
    m_state.ReadTimedOut = false;
    m_state.ReadFailed = false;
    if (m_state.RxCount < 0 || static_cast<std::size_t>(m_state.RxCount) > kBlockBytes) {
        m_state.LinkStatus.fault = LinkFault::TransferFailed;
        m_state.ReadFailed = true;
        return;
    }
    const auto wanted = static_cast<std::uint32_t>(m_state.RxCount);
    // The first read is always made, so an empty block cannot pass unread.
    m_link.ReceiveInto(std::span(m_state.ReadBackBuffer).first(wanted));
    if (!m_state.LinkStatus.ok()) {
        // Short or failed, or the read that completed the block reported an input/output error.
        return;
    }
    if (compare == Compare::WithBlockBuffer &&
        std::memcmp(m_state.ReadBackBuffer.data(), m_state.BlockBuffer.data(), wanted) != 0) {
        m_state.LinkStatus.fault = LinkFault::TransferFailed;
    }
}

void LoaderProtocol::Replay(LoaderTracker& tracker, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && !tracker.answerPending(); ++i) {
        if (const auto address = tracker.Feed(bytes[i])) {
            NoteWrite(*address);
        }
    }
}

void LoaderProtocol::Resynchronise(EchoLog& echo, const EchoLog& sent, bool startAsOwed) {
    m_state.LoaderOutOfStep = true;
    // An added byte may still be on its way back: take in what the line still brings.
    const std::size_t arrivedBefore = echo.count;
    const bool drained = DrainLine(&echo);
    // Silence alone, whether the board stopped answering or the adapter failed, is no sign that
    // the loader received anything other than was sent.
    const bool silent = startAsOwed && echo.count == arrivedBefore;
    m_silentRecovery = silent;
    if (silent) {
        NoteWritesOfStartsAsSent(echo, sent);
        m_flushOwed = true;
    } else {
        // Something arrived that the bytes as sent do not account for: a byte went wrong on one
        // way or the other, and a second fault may hide where the loader really stands. Every
        // block counts as possibly programmed until each reads back right.
        MarkEveryBlock();
    }
    if (!drained) {
        // The loader may be left in the middle of any command: the next command waits for the
        // fillers that end it.
        m_flushOwed = true;
        m_state.LoaderFellSilent = silent;
        m_state.LinkStatus.fault = LinkFault::TransferFailed;
        return;
    }
    // Both accounts start from the idle loader this exchange began with and end where the first
    // command that answers ends: what follows is its answer. The loader cannot have received more
    // than one byte beyond what was sent.
    m_echoed.Reset();
    Replay(m_echoed, echo.bytes.data(), std::min(echo.count, sent.count + 1));
    m_sent.Reset();
    Replay(m_sent, sent.bytes.data(), sent.count);
    // The drain was a pause: a loader that drops a half-received command after one is idle now.
    m_forgot.Reset();
    m_forgotAnswerBytes = 0;
    const auto allIdle = [this] { return m_echoed.idle() && m_sent.idle() && m_forgot.idle(); };
    bool linkWorks = true;
    bool heard = true;
    m_completionDisagreed = false;
    for (int round = 0; linkWorks && heard && round < kCompletionRounds && !allIdle(); ++round) {
        linkWorks = CompletePendingCommands(heard);
    }
    if (silent && linkWorks && !heard) {
        // Still not a byte back: the fillers, now and before the next command, decide.
        BringBackInStep();
        m_state.LinkStatus.fault = LinkFault::TransferFailed;
        return;
    }
    if (!linkWorks || !allIdle() || (silent && m_completionDisagreed)) {
        // The loader would not come back to idle as replayed, its echo of the completion differed,
        // or the driver failed on the way: it may be left in the middle of a command.
        MarkEveryBlock();
    }
    // After silence the fillers below do this too, and whatever they end shows in their echo.
    if (linkWorks && !silent) {
        // A command letter that followed the replayed bytes, unseen, is ended by a byte that no
        // command begins with; an idle loader skips it.
        const std::array<std::uint8_t, 1> neutral{kFillerByte};
        StorePadded(m_state.TxBuffer, neutral);
        m_state.TxCount = static_cast<std::int32_t>(neutral.size());
        m_link.SendCommand();
        if (!m_link.commandWriteFailed() && !m_state.ReadFailed) {
            // A loader that took the completion as commands may owe long answers: the line is
            // drained until it falls quiet, for as long as they may take.
            DrainLine(nullptr, m_forgotAnswerBytes);
        } else {
            MarkEveryBlock();  // a letter may be left waiting for its partner
        }
    }
    // The accounts say the loader is idle now; the fillers prove it, or bring it there from
    // wherever it stands.
    m_flushOwed = true;
    if (linkWorks) {
        BringBackInStep();
    }
    m_state.LinkStatus.fault = LinkFault::TransferFailed;
}

void LoaderProtocol::NoteWritesOfStartsAsSent(const EchoLog& echo, const EchoLog& sent) {
    for (std::size_t held = std::min(echo.count, sent.count); held <= sent.count; ++held) {
        if (held > kReadCommandBytes && held < sent.count) {
            continue;  // inside a write's block: the fillers complete the write meant, as below
        }
        LoaderTracker loader;
        for (std::size_t i = 0; i < held; ++i) {
            if (const auto address = loader.Feed(sent.bytes[i])) {
                NoteWrite(*address);
            }
            loader.ClearAnswerPending();
        }
        for (std::size_t i = 0; i < kFlushBytes && !loader.idle(); ++i) {
            if (const auto address = loader.Feed(kFillerByte)) {
                NoteWrite(*address);
            }
        }
    }
}

LoaderProtocol::FlushResult LoaderProtocol::Flush() {
    // Sent from the command buffer, as every command is.
    std::fill_n(m_state.TxBuffer.begin(), kFlushBytes, kFillerByte);
    m_state.TxCount = static_cast<std::int32_t>(kFlushBytes);
    if (m_link.Write(m_state.TxBuffer.data(), static_cast<std::uint32_t>(kFlushBytes)) != kFtOk) {
        return FlushResult::DriverFailed;
    }
    m_state.RxCount = static_cast<std::int32_t>(kFlushBytes);
    m_link.ReceiveReply();
    const std::size_t arrived = m_link.received();
    const bool fillersOnly =
        std::all_of(m_state.RxBuffer.begin(), m_state.RxBuffer.begin() + arrived,
                    [](std::uint8_t byte) { return byte == kFillerByte; });
    if (m_state.ReadFailed) {
        return fillersOnly ? FlushResult::DriverFailed : FlushResult::Disagreed;
    }
    // A command the fillers ended may answer at length: all of it is taken in.
    EchoLog more;
    const bool drained = DrainLine(&more, kLongestAnswerBytes);
    if (!fillersOnly || more.count > 0) {
        return FlushResult::Disagreed;
    }
    if (!drained) {
        return FlushResult::DriverFailed;
    }
    // A loader that echoes only part of the fillers fell silent again on the way.
    return arrived == kFlushBytes ? FlushResult::InStep : FlushResult::Silent;
}

bool LoaderProtocol::BringBackInStep() {
    for (int round = 0; m_flushOwed && round < kFlushRounds; ++round) {
        switch (Flush()) {
            case FlushResult::InStep:
                m_flushOwed = false;
                m_state.LoaderFellSilent = false;
                break;
            case FlushResult::Disagreed:
                m_state.LoaderFellSilent = false;
                // Something ended that no account had the loader in: where it stood is unknown.
                MarkEveryBlock();
                m_state.LoaderOutOfStep = true;
                break;
            case FlushResult::Silent:
            case FlushResult::DriverFailed:
                m_state.LoaderFellSilent = true;
                return false;
        }
    }
    return !m_flushOwed;
}

void LoaderProtocol::MarkEveryBlock() {
    m_state.StrayWriteBlocks = ~std::uint64_t{0};
}

std::uint8_t LoaderProtocol::CompletionByte(const LoaderTracker& echoed, const LoaderTracker& sent,
                                            const AddressField& meant) {
    using Phase = LoaderTracker::Phase;
    // A read's length first: a read of one unit ends it at once on every loader.
    for (const LoaderTracker* open : {&echoed, &sent}) {
        if (open->phase() == Phase::ReadHeader && open->received() >= kReadLengthPosition) {
            return kCompletionReadLength[open->received() - kReadLengthPosition];
        }
    }
    // The address bytes still missing are those of the block meant, so a write whose command lost
    // its last bytes goes where it should. They are never command letters.
    for (const LoaderTracker* open : {&echoed, &sent}) {
        if (open->phase() == Phase::WriteHeader) {
            return meant[open->received() - kAddressPosition];
        }
    }
    if (echoed.phase() == Phase::WriteData) {
        if (m_silentRecovery) {
            // After silence the write is the block meant's, or block 1's where fillers end a cut
            // address, and both are written again. Unlike the image's bytes, fillers open no
            // command on a loader that dropped the write while the line was quiet.
            return kFillerByte;
        }
        // By its echo the loader is programming: its data are the image's own bytes for the place
        // it will program. Where by the bytes as sent it is idle instead, an image byte that would
        // open a command there is replaced by a filler, which the write then takes.
        const std::uint8_t byte =
            ImageByteAt(FlashOffsetOfAddress(echoed.writeAddress()) + echoed.dataReceived());
        LoaderTracker asSent = sent;
        asSent.ClearAnswerPending();
        asSent.Feed(byte);
        if (sent.phase() == Phase::WriteData ||
            (!asSent.answerPending() && (asSent.idle() || asSent.phase() == Phase::Letter))) {
            return byte;
        }
        m_fillerMayBeWritten = true;
    } else if (sent.phase() == Phase::WriteData) {
        // By its echo the loader is idle, so only the bytes as sent have it programming: a
        // filler, which an idle loader skips, goes into the write.
        m_fillerMayBeWritten = true;
    }
    // A filler that goes into a write only one account shows may be taken by a loader out of step
    // in both as any byte of a write whose address neither shows.
    return kFillerByte;
}

bool LoaderProtocol::CompletePendingCommands(bool& heard) {
    std::array<std::uint8_t, kTextBufferBytes> out{};
    std::size_t n = 0;
    const AddressField meant = EncodeAddress(
        AddressFits(m_state.DeviceAddress) ? static_cast<std::uint32_t>(m_state.DeviceAddress) : 0);
    // Built byte by byte on both accounts at once, so every byte fits wherever either has the
    // loader. No byte of it opens a command in either.
    LoaderTracker echoed = m_echoed;
    LoaderTracker sent = m_sent;
    LoaderTracker forgot = m_forgot;
    m_fillerMayBeWritten = false;
    while (n < out.size() && !(echoed.idle() && sent.idle() && forgot.idle())) {
        // The two accounts of a loader that kept its command come first. A loader that dropped
        // it takes their bytes as commands; whatever it opens is completed after them, for it as
        // by its own account and for the others as idle.
        const std::uint8_t byte = echoed.idle() && sent.idle()
                                      ? CompletionByte(forgot, echoed, meant)
                                      : CompletionByte(echoed, sent, meant);
        out[n++] = byte;
        echoed.Feed(byte);
        sent.Feed(byte);
        forgot.Feed(byte);
        forgot.ClearAnswerPending();
    }
    if (m_fillerMayBeWritten && !m_silentRecovery) {
        MarkEveryBlock();
    }
    // Sent from the command buffer, which holds any completion, and its echo taken back.
    StorePadded(m_state.TxBuffer, std::span<const std::uint8_t>(out.data(), n));
    m_state.TxCount = static_cast<std::int32_t>(n);
    m_link.SendCommand();
    if (m_link.commandWriteFailed() || m_state.ReadFailed) {
        return false;
    }
    heard = m_link.received() > 0;
    const bool echoedAsSent = m_link.received() == n &&
                              std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n),
                                         m_state.RxBuffer.begin());
    m_completionDisagreed = m_completionDisagreed || (heard && !echoedAsSent);
    m_echoed.ClearAnswerPending();
    m_sent.ClearAnswerPending();
    Replay(m_echoed, m_state.RxBuffer.data(), std::min<std::size_t>(m_link.received(), n));
    Replay(m_sent, out.data(), n);
    // Every byte reaches a loader that dropped its command, answers and all: the drain that
    // follows takes in what it answers.
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto address = m_forgot.Feed(out[i])) {
            NoteWrite(*address);
        }
        if (m_forgot.answerPending()) {
            m_forgotAnswerBytes += m_forgot.answerBytes();
            m_forgot.ClearAnswerPending();
        }
    }
    return true;
}

bool LoaderProtocol::DrainLine(EchoLog* collect, std::size_t owed) {
    const std::size_t rounds = kDrainRounds + (owed + kTextBufferBytes - 1) / kTextBufferBytes;
    for (std::size_t round = 0; round < rounds; ++round) {
        m_state.RxCount = static_cast<std::int32_t>(kTextBufferBytes);
        m_link.ReceiveReply();
        if (collect != nullptr) {
            LogReceived(*collect);
        }
        if (m_state.ReadFailed) {
            return false;
        }
        if (m_state.ReadTimedOut) {
            return true;
        }
    }
    return true;
}

void LoaderProtocol::NoteWrite(std::uint32_t address) {
    // A loader that cannot reach a carried address may wrap it: count the wrapped one. A write
    // that runs past the flash's end either stops there or wraps to its start: count both.
    const std::uint32_t first = address & kAddressMask;
    const std::uint32_t last = first + kAddressesPerBlock - 1;
    const auto mark = [this](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t block = BlockOfDeviceAddress(from); block <= BlockOfDeviceAddress(to);
             ++block) {
            m_state.StrayWriteBlocks |= std::uint64_t{1} << block;
        }
    };
    mark(first, std::min(last, kAddressMask));
    if (last > kAddressMask) {
        mark(0, last - kAddressLimit);
    }
}

std::uint8_t LoaderProtocol::ImageByteAt(std::size_t flashOffset) const {
    // Past the flash's end a loader that wraps programs its start; one that stops ignores them.
    flashOffset %= kFlashBytes;
    if (flashOffset >= kUpdatedFlashBytes) {
        return kErasedByte;
    }
    return m_state.ImageBuffer[ImageOffsetOfFlashByte(flashOffset)];
}

}  // namespace korvo
