// Opening, configuring and closing the adapter; purging and writing; sending a command and taking
// back its echo; receiving a reply of an exact length, with the event pump running between reads
// of replies and echoes.
#include "link/serial_link.h"

#include <algorithm>
#include <string>

namespace korvo {
namespace {

// The sign is tested before the cast, since a negative count would turn into a huge unsigned one.
// Both 0 and exactly kTextBufferBytes pass.
bool CountFits(std::int32_t count) {
    return count >= 0 && static_cast<std::size_t>(count) <= kTextBufferBytes;
}

}  // namespace

void SerialLink::OpenLink(OpeningBytes opening) {
    if (m_target) {
        m_state.LinkStatus = LinkResult::Driver(
            m_driver.FT_OpenEx(m_target->value.c_str(), m_target->OpenFlag(), &m_state.LinkHandle));
    } else {
        // When no description opens, LinkStatus keeps the status of the last one tried.
        for (std::string_view description : kAdapterDescriptions) {
            const std::string terminated(description);  // NUL-ended for the driver
            m_state.LinkStatus = LinkResult::Driver(
                m_driver.FT_OpenEx(terminated.c_str(), kFtOpenByDescription, &m_state.LinkHandle));
            if (m_state.LinkStatus.ok()) {
                break;
            }
        }
    }
    // A failed open leaves the handle as it was, so an older value could still stand there; 0
    // makes CloseLink skip the driver.
    if (!m_state.LinkStatus.ok()) {
        m_state.LinkHandle = 0;
        return;
    }

    const FtHandle handle = m_state.LinkHandle;
    // Each status lands in LinkStatus, and the && chains stop at the first failure, so that
    // failure is what the caller finds there.
    const auto setUp = [&](FtStatus status) {
        m_state.LinkStatus = LinkResult::Driver(status);
        return status == kFtOk;
    };
    bool ok = setUp(m_driver.FT_SetBaudRate(handle, kLinkBitsPerSecond)) &&
              setUp(m_driver.FT_SetFlowControl(handle, kFtFlowNone, 0, 0)) &&
              setUp(m_driver.FT_SetLatencyTimer(handle, kLatencyTimerMs));
    if (ok) {
        // The transfer sizes are a tuning hint: an adapter that refuses them still works.
        setUp(m_driver.FT_SetUSBParameters(handle, kUsbInTransferBytes, kUsbOutTransferBytes));
        // The first status stored here also replaces the one left by refused transfer sizes.
        ok = setUp(m_driver.FT_SetDataCharacteristics(handle, kDataBits, kOneStopBit, kNoParity)) &&
             setUp(m_driver.FT_SetChars(handle, 0, 0, 0, 0)) &&
             setUp(m_driver.FT_SetTimeouts(handle, static_cast<std::uint32_t>(kReadTimeout.count()),
                                           static_cast<std::uint32_t>(kWriteTimeout.count())));
    }
    if (!ok) {
        // AbandonLink reads LinkHandle, so it must run before the handle is cleared. It drops the
        // close's own status, which keeps the set-up failure in LinkStatus.
        AbandonLink();
        m_state.LinkHandle = 0;
        return;
    }

    // Take in whatever the board sent on its own when the port opened; it means nothing.
    if (opening == OpeningBytes::Discard) {
        Purge();
    } else {
        // If 7 bytes come, the first read returns them at its time-out, and a second read asks for
        // the other 13 and ends the drain when it gets none.
        m_state.RxCount = kOpeningDrainBytes;
        ReceiveReply();
    }
    // A quiet board leaves a failed transfer behind after the drain, which must not make the open
    // look failed.
    m_state.LinkStatus = {};
}

void SerialLink::CloseLink() {
    if (m_state.LinkHandle != 0) {
        m_driver.FT_Close(m_state.LinkHandle);
    }
    m_state.LinkHandle = 0;
}

void SerialLink::AbandonLink() {
    m_driver.FT_Close(m_state.LinkHandle);
}

FtStatus SerialLink::Purge() {
    return m_driver.FT_Purge(m_state.LinkHandle, kFtPurgeRxTx);
}

FtStatus SerialLink::Write(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint32_t written = 0;
    return m_driver.FT_Write(m_state.LinkHandle, bytes, count, &written);
}

void SerialLink::SendCommand() {
    // Set before anything can return, so both early exits report an unsent command.
    m_commandWriteFailed = true;
    if (!CountFits(m_state.TxCount)) {
        m_state.LinkStatus = {kFtOk, LinkFault::TransferFailed};  // no driver call made
        return;
    }
    m_state.LinkStatus = LinkResult::Driver(
        Write(m_state.TxBuffer.data(), static_cast<std::uint32_t>(m_state.TxCount)));
    if (!m_state.LinkStatus.ok()) {
        return;
    }
    m_commandWriteFailed = false;
    m_state.RxCount = m_state.TxCount;
    ReceiveReply();
}

// The length is compared too, because RxBuffer is blank past what arrived: a short echo of a
// command ending in blanks would otherwise match.
bool SerialLink::EchoMatchesCommand() const {
    const auto n = static_cast<std::size_t>(m_state.TxCount);
    return m_received == n && std::equal(m_state.TxBuffer.begin(), m_state.TxBuffer.begin() + n,
                                         m_state.RxBuffer.begin());
}

CommandEcho SerialLink::SendCheckedCommand() {
    SendCommand();
    // Tested first, since without an echo RxBuffer and m_received still belong to an earlier
    // receive.
    if (m_commandWriteFailed) {
        return CommandEcho::WriteFailed;
    }
    if (!m_state.LinkStatus.ok() || !EchoMatchesCommand()) {
        return CommandEcho::Differed;
    }
    return CommandEcho::AsSent;
}

void SerialLink::ReceiveReply() {
    m_state.ReadTimedOut = false;
    m_state.ReadFailed = false;
    m_state.RxBuffer = BlankText();
    m_received = 0;
    if (!CountFits(m_state.RxCount)) {
        m_state.LinkStatus = {kFtOk, LinkFault::TransferFailed};  // no driver call made
        m_state.ReadFailed = true;
        return;
    }
    m_received = ReadUntilFull(
        std::span(m_state.RxBuffer).first(static_cast<std::size_t>(m_state.RxCount)), true);
}

std::uint32_t SerialLink::ReceiveInto(std::span<std::uint8_t> buffer) {
    // ReadUntilFull only raises these flags, so its callers lower them first.
    m_state.ReadTimedOut = false;
    m_state.ReadFailed = false;
    return ReadUntilFull(buffer, false);
}

std::uint32_t SerialLink::ReadUntilFull(std::span<std::uint8_t> buffer, bool pumpBetweenReads) {
    const auto wanted = static_cast<std::uint32_t>(buffer.size());
    std::uint32_t received = 0;
    do {  // the first read is always made, so that even an empty reply is read for
        const std::uint32_t missing = wanted - received;
        std::uint32_t got = 0;
        const FtStatus status =
            m_driver.FT_Read(m_state.LinkHandle, buffer.data() + received, missing, &got);
        m_state.LinkStatus = LinkResult::Driver(status);
        // An input/output error does not end the loop by itself; its bytes are counted and reading
        // goes on. Bytes that come with any other failure are not counted.
        if (status != kFtOk && status != kFtIoError) {
            m_state.LinkStatus.fault = LinkFault::TransferFailed;
            m_state.ReadFailed = true;
            break;
        }
        if (pumpBetweenReads) {
            m_pump.PumpEvents();
        }
        // A request for 0 bytes also ends here as a time-out, because its single read can store
        // nothing.
        if (got == 0) {
            m_state.LinkStatus.fault = LinkFault::TransferFailed;
            m_state.ReadTimedOut = true;
            break;
        }
        // Without the limit, received could pass wanted, the loop test would not stop it, and
        // missing would wrap to a huge count.
        received += std::min(got, missing);  // a driver never delivers more than asked
    } while (received != wanted);
    return received;
}

}  // namespace korvo
