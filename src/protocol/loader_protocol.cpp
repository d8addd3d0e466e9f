// The update loader's commands over the serial link: "GI" identifies the loader and its firmware
// version, "WF" writes one 2048-byte block, "RF" reads a block back for comparison. The wire has
// no checksum: every echo is compared with what was sent, and a loader that received something
// else is brought back to idle before anything else is sent.
#include "protocol/loader_protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

namespace korvo {
namespace {

constexpr std::uint8_t kOverrideByte3 = 3;
constexpr std::uint8_t kOverrideByte4 = 255;
// The update writes device addresses 0 to 64,511 (image blocks 0 to 62); a stray write past them
// is given the flash's erased value rather than bytes of the image's unsent last block.
constexpr std::uint32_t kUpdatedAddressLimit = 63 * kBlockAddressUnits;
constexpr std::uint8_t kErasedByte = 0xFF;
constexpr std::size_t kImageHeaderBytes = 8;
constexpr std::uint32_t kAddressMask = kAddressLimit - 1;
constexpr int kCompletionRounds = 3;  // tries at completing a command whose completion went wrong
constexpr int kDrainRounds = 8;       // 8 x 4096 bytes: more than any answer the loader gives

bool AddressFits(std::int32_t address) {
    return address >= 0 && address < kAddressLimit;
}

std::array<std::uint8_t, 3> AddressBytes(std::int32_t address) {
    return {static_cast<std::uint8_t>(address / 65'536), static_cast<std::uint8_t>(address / 256),
            static_cast<std::uint8_t>(address % 256)};
}

// Stores "XY" followed by the address, most significant byte first, at the start of TxBuffer;
// returns the number of bytes stored. The address must fit, so the high byte is always 0.
std::int32_t StoreAddressedCommand(TextBuffer& tx, const std::array<std::uint8_t, 2>& name,
                                   std::int32_t address) {
    const auto a = AddressBytes(address);
    const std::array<std::uint8_t, 5> command{name[0], name[1], a[0], a[1], a[2]};
    StoreText(tx, command);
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

bool LoaderProtocol::EchoMatchesCommand() const {
    const auto n = static_cast<std::size_t>(m_state.TxCount);
    return m_link.received() == n &&
           std::equal(m_state.TxBuffer.begin(), m_state.TxBuffer.begin() + n,
                      m_state.RxBuffer.begin());
}

void LoaderProtocol::ResynchroniseCommand() {
    EchoLog echo;
    EchoLog sent;
    LogReceived(echo);
    sent.Append(m_state.TxBuffer.data(), static_cast<std::size_t>(m_state.TxCount));
    Resynchronise(echo, sent);
}

void LoaderProtocol::IdentifyDevice() {
    StoreText(m_state.TxBuffer, kIdentifyCommand);
    m_state.TxCount = static_cast<std::int32_t>(kIdentifyCommand.size());
    m_link.SendCommand();
    if (m_link.commandWriteFailed()) {
        return;
    }
    if (m_state.LinkStatus != 0 || !EchoMatchesCommand()) {
        ResynchroniseCommand();
        return;
    }
    m_state.RxCount = kIdentifyAnswerBytes;
    m_link.ReceiveReply();
    if (m_state.LinkStatus != 0) {
        return;
    }
    const std::uint8_t byte3 = m_state.RxBuffer[2];
    const std::uint8_t version = m_state.RxBuffer[3];
    m_state.VersionOverride = byte3 == kOverrideByte3 && version == kOverrideByte4;
    if (m_state.RxBuffer[0] != kIdentifyMagic[0] || m_state.RxBuffer[1] != kIdentifyMagic[1]) {
        return;
    }
    m_state.DevMajor = version / 16;
    m_state.DevMinor = version % 16;
}

void LoaderProtocol::WriteBlock() {
    UsbSerialDriver& driver = m_link.driver();
    m_state.LinkStatus =
        static_cast<std::int32_t>(driver.FT_Purge(m_state.LinkHandle, kFtPurgeRxTx));
    if (!AddressFits(m_state.DeviceAddress)) {
        // The command cannot carry it; sending a wrapped address would write the wrong block.
        m_state.LinkStatus = STATUS_TRANSFER_FAILED;
        return;
    }
    m_state.TxCount = StoreAddressedCommand(m_state.TxBuffer, kWriteCommand, m_state.DeviceAddress);
    m_link.SendCommand();
    if (m_link.commandWriteFailed()) {
        return;  // nothing reached the loader
    }
    if (m_state.LinkStatus != 0 || !EchoMatchesCommand()) {
        // The loader may have started a write at another address, or none: no data goes out
        // until it is known which.
        ResynchroniseCommand();
        return;
    }
    // From here on the exchange as sent is the header and the block.
    EchoLog echo;
    EchoLog sent;
    echo.Append(m_state.TxBuffer.data(), kWriteHeaderBytes);
    sent.Append(m_state.TxBuffer.data(), kWriteHeaderBytes);
    sent.Append(m_state.BlockBuffer.data(), kBlockBytes);

    m_state.TxCount = static_cast<std::int32_t>(kBlockBytes);
    std::uint32_t written = 0;
    const FtStatus dataStatus =
        driver.FT_Write(m_state.LinkHandle, m_state.BlockBuffer.data(), kBlockBytes, &written);
    if (dataStatus != kFtOk) {
        // The loader holds a whole command and waits for data that may never have left.
        sent.count = kWriteHeaderBytes;
        Resynchronise(echo, sent);
        m_state.LinkStatus = static_cast<std::int32_t>(dataStatus);
        return;
    }
    m_state.RxCount = static_cast<std::int32_t>(kBlockBytes);
    m_link.ReceiveReply();
    const bool dataEchoed =
        m_state.LinkStatus == 0 && m_link.received() == kBlockBytes &&
        std::memcmp(m_state.RxBuffer.data(), m_state.BlockBuffer.data(), kBlockBytes) == 0;
    if (!dataEchoed) {
        LogReceived(echo);
        Resynchronise(echo, sent);
        return;
    }

    m_state.RxCount = kAcknowledgementBytes;
    m_link.ReceiveReply();
    const bool acknowledged =
        m_state.RxBuffer[0] == kAcknowledgement[0] && m_state.RxBuffer[1] == kAcknowledgement[1];
    if (!acknowledged || m_state.LinkStatus != 0) {
        const std::int32_t status = acknowledged ? m_state.LinkStatus : STATUS_TRANSFER_FAILED;
        echo.Append(m_state.BlockBuffer.data(), kBlockBytes);
        Resynchronise(echo, sent);
        if (m_state.LinkStatus == STATUS_TRANSFER_FAILED) {
            m_state.LinkStatus = status;
        }
    }
}

void LoaderProtocol::VerifyBlock() {
    m_state.LinkStatus =
        static_cast<std::int32_t>(m_link.driver().FT_Purge(m_state.LinkHandle, kFtPurgeRxTx));
    const std::int32_t words = m_state.BlockWords;
    // A read-back must fit ReadBackBuffer's block, which also keeps the length within the two
    // bytes the command gives it.
    const bool lengthFits = words >= 0 && static_cast<std::size_t>(words) * 4 <= kBlockBytes;
    if (!AddressFits(m_state.DeviceAddress) || !lengthFits) {
        m_state.LinkStatus = STATUS_TRANSFER_FAILED;
        return;
    }
    const std::int32_t addressBytes =
        StoreAddressedCommand(m_state.TxBuffer, kReadCommand, m_state.DeviceAddress);
    m_state.TxBuffer[5] = static_cast<std::uint8_t>(words / 256);
    m_state.TxBuffer[6] = static_cast<std::uint8_t>(words % 256);
    m_state.TxCount = addressBytes + 2;
    m_link.SendCommand();
    if (m_link.commandWriteFailed()) {
        return;
    }
    if (m_state.LinkStatus != 0 || !EchoMatchesCommand()) {
        // A changed letter may have turned the read into a write of this very block.
        ResynchroniseCommand();
        return;
    }
    m_state.RxCount = 4 * words;
    ReceiveBlock();
    if (m_state.LinkStatus != 0 && !m_state.ReadFailed) {
        // What is left of a lengthened or late answer must not reach the next exchange.
        const std::int32_t status = m_state.LinkStatus;
        const bool timedOut = m_state.ReadTimedOut;
        DrainLine();
        m_state.LinkStatus = status;
        m_state.ReadTimedOut = timedOut;
        m_state.ReadFailed = false;
    }
}

void LoaderProtocol::ReadBlock() {
    m_compareReadBack = false;
    VerifyBlock();
    m_compareReadBack = true;
}

void LoaderProtocol::ReceiveBlock() {
    m_state.ReadTimedOut = false;
    m_state.ReadFailed = false;
    if (m_state.RxCount < 0 || static_cast<std::size_t>(m_state.RxCount) > kBlockBytes) {
        m_state.LinkStatus = STATUS_TRANSFER_FAILED;
        m_state.ReadFailed = true;
        return;
    }
    UsbSerialDriver& driver = m_link.driver();
    const auto wanted = static_cast<std::uint32_t>(m_state.RxCount);
    std::uint32_t received = 0;
    do {  // the first read is always made, so an empty block cannot pass unread
        const std::uint32_t missing = wanted - received;
        std::uint32_t got = 0;
        const FtStatus status = driver.FT_Read(
            m_state.LinkHandle, m_state.ReadBackBuffer.data() + received, missing, &got);
        m_state.LinkStatus = static_cast<std::int32_t>(status);
        if (status != kFtOk && status != kFtIoError) {
            m_state.LinkStatus = STATUS_TRANSFER_FAILED;
            m_state.ReadFailed = true;
            return;
        }
        if (got == 0) {
            m_state.LinkStatus = STATUS_TRANSFER_FAILED;
            m_state.ReadTimedOut = true;
            return;
        }
        received += std::min(got, missing);  // a driver never delivers more than asked
    } while (received != wanted);
    if (m_state.LinkStatus != 0) {
        return;  // the read that completed the block reported an input/output error
    }
    if (m_compareReadBack &&
        std::memcmp(m_state.ReadBackBuffer.data(), m_state.BlockBuffer.data(), wanted) != 0) {
        m_state.LinkStatus = STATUS_TRANSFER_FAILED;
    }
}

void LoaderProtocol::Replay(LoaderTracker& tracker, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && !tracker.answerPending(); ++i) {
        if (const auto address = tracker.Feed(bytes[i])) {
            NoteWrite(*address);
        }
    }
}

void LoaderProtocol::Resynchronise(EchoLog& echo, const EchoLog& sent) {
    m_state.LoaderOutOfStep = true;
    // An added byte may still be on its way back: take in what the line still brings.
    if (!DrainLine(&echo)) {
        m_state.LinkStatus = STATUS_TRANSFER_FAILED;
        return;
    }
    // Both accounts start from the idle loader this exchange began with and end where the first
    // command that answers ends: what follows is its answer. The loader cannot have received more
    // than one byte beyond what was sent.
    m_echoed.Reset();
    Replay(m_echoed, echo.bytes.data(), std::min(echo.count, sent.count + 1));
    m_sent.Reset();
    Replay(m_sent, sent.bytes.data(), sent.count);
    bool linkWorks = true;
    for (int round = 0;
         linkWorks && round < kCompletionRounds && !(m_echoed.idle() && m_sent.idle()); ++round) {
        linkWorks = CompletePendingCommands();
    }
    if (linkWorks && !(m_echoed.idle() && m_sent.idle())) {
        // The loader would not come back to idle as replayed: anything may have been programmed.
        m_state.StrayWriteBlocks = ~std::uint64_t{0};
    }
    if (linkWorks) {
        // A command letter that followed the replayed bytes, unseen, is ended by a byte that no
        // command begins with; an idle loader skips it.
        const std::array<std::uint8_t, 1> neutral{kNeutralByte};
        StoreText(m_state.TxBuffer, neutral);
        m_state.TxCount = static_cast<std::int32_t>(neutral.size());
        m_link.SendCommand();
        if (!m_link.commandWriteFailed() && !m_state.ReadFailed) {
            DrainLine();
        }
    }
    m_state.LinkStatus = STATUS_TRANSFER_FAILED;
}

bool LoaderProtocol::CompletePendingCommands() {
    std::array<std::uint8_t, kWriteHeaderBytes + kBlockBytes> out{};
    std::size_t n = 0;
    const auto meant = AddressBytes(AddressFits(m_state.DeviceAddress) ? m_state.DeviceAddress : 0);
    if (m_echoed.writing() || m_sent.writing()) {
        // A write is open in at least one account. The address bytes still missing are those of
        // the block meant, so a write whose command lost its last bytes goes where it should.
        // When the echo shows the write, its data are the image's own bytes for the address the
        // loader will program. When only the bytes as sent open one, the echo says the loader is
        // idle: the data are then bytes that an idle loader skips, and a loader that is writing
        // after all puts them into the block meant, which is written again.
        const LoaderTracker& open = m_echoed.writing() ? m_echoed : m_sent;
        auto address = open.addressBytes();
        for (std::size_t k = open.received(); k < kWriteHeaderBytes; ++k) {
            address[k - 2] = meant[k - 2];
            out[n++] = meant[k - 2];
        }
        const std::uint32_t target =
            ((std::uint32_t{address[0]} << 16) | (std::uint32_t{address[1]} << 8) | address[2]) &
            kAddressMask;
        for (std::size_t i = open.dataReceived(); i < kBlockBytes; ++i) {
            out[n++] = m_echoed.writing() ? ImageByteAt(2 * target + static_cast<std::uint32_t>(i))
                                          : kNeutralByte;
        }
    } else {
        // A command letter or a read command is open: bytes no command begins with end them, a
        // read command as a read of nothing past the flash.
        n = std::max(m_echoed.missing(), m_sent.missing());
        const LoaderTracker& open =
            m_echoed.phase() == LoaderTracker::Phase::ReadHeader ? m_echoed : m_sent;
        const std::size_t received =
            open.phase() == LoaderTracker::Phase::ReadHeader ? open.received() : 0;
        for (std::size_t i = 0; i < n; ++i) {
            const bool length = received != 0 && received + i >= kReadLengthPosition;
            out[i] = length ? kNoLengthByte : kNeutralByte;
        }
    }
    // Sent from the command buffer, which holds any completion, and its echo taken back.
    StoreText(m_state.TxBuffer, std::span<const std::uint8_t>(out.data(), n));
    m_state.TxCount = static_cast<std::int32_t>(n);
    m_link.SendCommand();
    if (m_link.commandWriteFailed() || m_state.ReadFailed) {
        return false;
    }
    m_echoed.ClearAnswerPending();
    m_sent.ClearAnswerPending();
    Replay(m_echoed, m_state.RxBuffer.data(), std::min<std::size_t>(m_link.received(), n));
    Replay(m_sent, out.data(), n);
    return true;
}

bool LoaderProtocol::DrainLine(EchoLog* collect) {
    for (int round = 0; round < kDrainRounds; ++round) {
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
    // A loader that cannot reach a carried address may wrap it: count the wrapped one.
    const std::uint32_t first = address & kAddressMask;
    const std::uint32_t last =
        std::min<std::uint32_t>(first + kBlockAddressUnits - 1, kAddressMask);
    for (std::uint32_t block = first / kBlockAddressUnits; block <= last / kBlockAddressUnits;
         ++block) {
        m_state.StrayWriteBlocks |= std::uint64_t{1} << block;
    }
}

std::uint8_t LoaderProtocol::ImageByteAt(std::uint32_t position) const {
    if (position >= 2 * kUpdatedAddressLimit) {
        return kErasedByte;
    }
    return m_state.ImageBuffer[kImageHeaderBytes + position];
}

}  // namespace korvo
