// The serial link, the one way to the driver: opening and configuring the adapter, closing it,
// purging it, writing to it, sending a command and taking back its echo, and receiving a reply of
// an exact length.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "link/adapter_list.h"
#include "link/serial_driver.h"
#include "runtime/event_pump.h"
#include "state/updater_state.h"

namespace korvo {

// The adapter descriptions tried, in this order.
inline constexpr std::string_view kAdapterDescriptions[] = {"Fendral Serial Link",
                                                            "FT232R USB UART"};
inline constexpr std::uint32_t kLinkBitsPerSecond = 125'000;
inline constexpr std::uint8_t kLatencyTimerMs = 2;
inline constexpr std::uint32_t kUsbInTransferBytes = 4096;
inline constexpr std::uint32_t kUsbOutTransferBytes = 0;
inline constexpr std::uint8_t kDataBits = 8;
inline constexpr std::uint8_t kOneStopBit = 0;
inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::chrono::milliseconds kReadTimeout{250};
inline constexpr std::chrono::milliseconds kWriteTimeout{0};  // the driver's own meaning
inline constexpr std::int32_t kOpeningDrainBytes = 20;        // taken in right after the link opens

// What became of a command sent with SendCheckedCommand.
enum class CommandEcho {
    AsSent,       // written, and its echo came back whole and as sent
    WriteFailed,  // the write failed: nothing was sent and no echo was read
    Differed,     // written, and its echo came back other than sent, short, or not at all
};

class SerialLink {
public:
    SerialLink(UpdaterState& state, SerialDriver& driver, EventPump& pump)
        : m_state(state), m_driver(driver), m_pump(pump) {}

    // From the next OpenLink on, opens only `target` (by serial number or place) instead of the
    // first adapter found by description; nothing restores the search by description.
    void SetTarget(std::optional<LinkTarget> target) { m_target = std::move(target); }
    const std::optional<LinkTarget>& target() const { return m_target; }

    // What OpenLink does with what a board sends of its own as the port opens.
    enum class OpeningBytes {
        TakeIn,   // read up to kOpeningDrainBytes, waiting up to the read time-out for them
        Discard,  // purge what has come, without waiting
    };
    // Opens the target, or without one the first adapter that answers to one of the
    // descriptions, and configures it; leaves
    // LinkHandle non-zero and LinkStatus ok on success, LinkHandle 0 and the failing call's status
    // otherwise.
    void OpenLink(OpeningBytes opening = OpeningBytes::TakeIn);
    // Closes the link when one is open; LinkHandle becomes 0 in every case.
    void CloseLink();
    // Closes LinkHandle without testing it; the caller clears it.
    void AbandonLink();
    // Discards whatever waits in the adapter's queues, both ways. Returns the driver's status and
    // leaves LinkStatus alone.
    FtStatus Purge();
    // Hands `count` bytes to the adapter; kFtOk when all were taken. Reads nothing back.
    FtStatus Write(const std::uint8_t* bytes, std::uint32_t count);
    // Writes the first TxCount bytes of TxBuffer and receives their echo into RxBuffer.
    void SendCommand();
    // SendCommand, then compares the echo with the command.
    CommandEcho SendCheckedCommand();
    // Receives RxCount bytes into RxBuffer, blanks past what arrived, running the event pump after
    // every read; LinkStatus the last read's status (kFtOk or kFtIoError) when they all arrived,
    // and otherwise LinkFault::TransferFailed beside the last read's status, with ReadTimedOut
    // or ReadFailed set.
    void ReceiveReply();
    // Receives exactly buffer.size() bytes into `buffer`, as ReceiveReply does but without the
    // event pump and leaving received() alone; returns how many arrived.
    std::uint32_t ReceiveInto(std::span<std::uint8_t> buffer);

    // How many bytes the last receive stored in RxBuffer; the rest of it is blanks. The loader
    // protocol needs it to replay an echo that came back short.
    std::uint32_t received() const { return m_received; }
    // True when the last SendCommand sent nothing: its write failed, so no echo was read.
    bool commandWriteFailed() const { return m_commandWriteFailed; }

    UpdaterState& state() { return m_state; }

private:
    // The one read loop: reads until `buffer` is full, the read time-out passes with nothing
    // arriving, or the driver fails; sets LinkStatus, ReadTimedOut and ReadFailed.
    std::uint32_t ReadUntilFull(std::span<std::uint8_t> buffer, bool pumpBetweenReads);
    // True when the last command came back whole and as sent.
    bool EchoMatchesCommand() const;

    UpdaterState& m_state;
    SerialDriver& m_driver;
    EventPump& m_pump;
    std::uint32_t m_received = 0;
    bool m_commandWriteFailed = false;
    std::optional<LinkTarget> m_target;
};

}  // namespace korvo
