// Passing driver calls on, tracing them, and refusing them once the run has stopped.
#include "app/cli/cli_driver.h"

#include <cstdio>

namespace korvo::cli {
namespace {

// Wraps a real serial driver so that a run can be traced and stopped. Nearly every call follows
// one path: Passes() looks at the interrupt flag, the call goes to the wrapped driver or gets
// kStoppedStatus instead, and Trace writes the outcome. The stop is latched in m_stopped, and
// CommitToFinish must come before the interrupt is noticed to prevent it. FT_Close is the
// exception that reaches the driver even in a stopped run.
std::string Args(std::initializer_list<std::uint32_t> values) {
    std::string text;
    for (const auto value : values) {
        text += ", " + std::to_string(value);
    }
    return text;
}

std::string HandleText(FtHandle handle) {
    // Ample for "0x", the eight hex digits of a 32-bit unsigned value and the terminator, 11
    // characters in all.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(handle));
    return text;
}

}  // namespace

CliDriver::CliDriver(SerialDriver& driver, std::ostream* trace, const std::atomic<bool>& interrupt)
    : m_driver(driver), m_trace(trace), m_interrupt(interrupt) {}

// Asking is what latches the stop, so the flag takes effect at the next call and not in the middle
// of one. Once latched it stays, even if the run is committed later; once committed, a new
// interrupt is ignored.
bool CliDriver::stopped() {
    if (!m_committed && !m_stopped && m_interrupt.load()) {
        m_stopped = true;
    }
    return m_stopped;
}

void CliDriver::Trace(const std::string& call, FtStatus status, const std::uint8_t* bytes,
                      std::uint32_t count) {
    if (m_trace == nullptr) {
        return;
    }
    // The time is taken after the driver call has returned and counts from the construction of
    // this object. The steady clock keeps the times in order when the system clock is changed.
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - m_start);
    *m_trace << elapsed.count() << " " << call << " -> " << status;
    // Reads m_stopped and not stopped(): an interrupt that arrived while the driver was busy must
    // not mark a call that did go through. FT_Close is left out because it is always passed on.
    if (m_stopped && call.rfind("FT_Close", 0) != 0) {
        *m_trace << " (stopped: not passed on)";
    }
    if (bytes != nullptr) {
        *m_trace << " [" << count << "]";
        // The high half of the byte comes first: 0x3A gives the digits at 3 and 10, written as
        // "3a".
        static constexpr char kDigits[] = "0123456789abcdef";
        for (std::uint32_t i = 0; i < count; ++i) {
            *m_trace << ' ' << kDigits[bytes[i] >> 4] << kDigits[bytes[i] & 0x0F];
        }
    }
    *m_trace << '\n';
}

FtStatus CliDriver::FT_OpenEx(const char* description, std::uint32_t flags, FtHandle* handle) {
    // The conditional evaluates only one side, so a refused call never touches the driver.
    const FtStatus status =
        !Passes() ? kStoppedStatus : m_driver.FT_OpenEx(description, flags, handle);
    // A failed attempt leaves the description of the last successful one in place.
    if (status == kFtOk) {
        // The argument is the adapter's description only when it was opened by description.
        m_opened = flags == kFtOpenByDescription ? std::string(description) : std::string();
    }
    // The handle is read only on success, since a failed open may not have set it.
    Trace("FT_OpenEx(\"" + std::string(description) + "\"" + Args({flags}) + ")" +
              (status == kFtOk ? " handle " + HandleText(*handle) : std::string()),
          status);
    return status;
}

// Body of the calls that take a handle and plain numbers. It declares `status` and returns, so it
// must be the last statement of a function that has a parameter named `handle`. The arguments
// after `call` are only for the trace; Args puts ", " before each, so handle 1 and 115200 read as
// "(0x1, 115200)".
#define KORVO_CLI_PASS(name, call, ...)                                                      \
    const FtStatus status = !Passes() ? kStoppedStatus : m_driver.call;                      \
    Trace(std::string(name) + "(" + HandleText(handle) + Args({__VA_ARGS__}) + ")", status); \
    return status

// The listing touches no board: it passes as long as the run goes on, and is traced.
FtStatus CliDriver::FT_CreateDeviceInfoList(std::uint32_t* count) {
    const FtStatus status = !Passes() ? kStoppedStatus : m_driver.FT_CreateDeviceInfoList(count);
    // The count is printed only if the call succeeded and the caller asked for it.
    Trace("FT_CreateDeviceInfoList()" + (status == kFtOk && count != nullptr
                                             ? " count " + std::to_string(*count)
                                             : std::string()),
          status);
    return status;
}

FtStatus CliDriver::FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                           std::uint32_t* type, std::uint32_t* id,
                                           std::uint32_t* locationId, char* serialNumber,
                                           char* description, FtHandle* handle) {
    const FtStatus status =
        !Passes() ? kStoppedStatus
                  : m_driver.FT_GetDeviceInfoDetail(index, flags, type, id, locationId,
                                                    serialNumber, description, handle);
    Trace("FT_GetDeviceInfoDetail(" + std::to_string(index) + ")", status);
    return status;
}

FtStatus CliDriver::GetDevicePlace(std::uint32_t index, std::string* place, std::string* alias) {
    // Obeys the stop like the other calls but writes no trace line.
    return !Passes() ? kStoppedStatus : m_driver.GetDevicePlace(index, place, alias);
}

FtStatus CliDriver::FT_SetBaudRate(FtHandle handle, std::uint32_t bitsPerSecond) {
    KORVO_CLI_PASS("FT_SetBaudRate", FT_SetBaudRate(handle, bitsPerSecond), bitsPerSecond);
}

FtStatus CliDriver::FT_SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                                      std::uint8_t xoff) {
    KORVO_CLI_PASS("FT_SetFlowControl", FT_SetFlowControl(handle, flow, xon, xoff), flow, xon,
                   xoff);
}

FtStatus CliDriver::FT_SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    KORVO_CLI_PASS("FT_SetLatencyTimer", FT_SetLatencyTimer(handle, milliseconds), milliseconds);
}

FtStatus CliDriver::FT_SetUSBParameters(FtHandle handle, std::uint32_t inTransferBytes,
                                        std::uint32_t outTransferBytes) {
    KORVO_CLI_PASS("FT_SetUSBParameters",
                   FT_SetUSBParameters(handle, inTransferBytes, outTransferBytes), inTransferBytes,
                   outTransferBytes);
}

FtStatus CliDriver::FT_SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                              std::uint8_t stopBits, std::uint8_t parity) {
    KORVO_CLI_PASS("FT_SetDataCharacteristics",
                   FT_SetDataCharacteristics(handle, wordLength, stopBits, parity), wordLength,
                   stopBits, parity);
}

FtStatus CliDriver::FT_SetChars(FtHandle handle, std::uint8_t eventChar, std::uint8_t eventEnable,
                                std::uint8_t errorChar, std::uint8_t errorEnable) {
    KORVO_CLI_PASS("FT_SetChars",
                   FT_SetChars(handle, eventChar, eventEnable, errorChar, errorEnable), eventChar,
                   eventEnable, errorChar, errorEnable);
}

FtStatus CliDriver::FT_SetTimeouts(FtHandle handle, std::uint32_t readMilliseconds,
                                   std::uint32_t writeMilliseconds) {
    KORVO_CLI_PASS("FT_SetTimeouts", FT_SetTimeouts(handle, readMilliseconds, writeMilliseconds),
                   readMilliseconds, writeMilliseconds);
}

FtStatus CliDriver::FT_Purge(FtHandle handle, std::uint32_t mask) {
    KORVO_CLI_PASS("FT_Purge", FT_Purge(handle, mask), mask);
}

#undef KORVO_CLI_PASS

FtStatus CliDriver::FT_Write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t count,
                             std::uint32_t* written) {
    const FtStatus status =
        !Passes() ? kStoppedStatus : m_driver.FT_Write(handle, buffer, count, written);
    // A refused write counts as failing too, because kStoppedStatus is not kFtOk. The next read or
    // write sets the flag anew.
    m_transfersFailing = status != kFtOk;
    // Shows the bytes handed in, all `count` of them, whether or not the driver took them.
    Trace("FT_Write(" + HandleText(handle) + Args({count}) + ")", status, buffer, count);
    return status;
}

FtStatus CliDriver::FT_Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t count,
                            std::uint32_t* received) {
    // A local count that starts at zero, so a refused read reports no bytes instead of leaving the
    // caller's variable as it was.
    std::uint32_t got = 0;
    const FtStatus status =
        !Passes() ? kStoppedStatus : m_driver.FT_Read(handle, buffer, count, &got);
    *received = got;
    // A read that fails after delivering some bytes is not counted as failing, and neither is one
    // that succeeds with none.
    m_transfersFailing = status != kFtOk && got == 0;
    // Only bytes that arrived are dumped, and never more than the buffer holds, whatever count the
    // driver reports.
    Trace("FT_Read(" + HandleText(handle) + Args({count}) + ")", status, buffer,
          std::min(got, count));
    return status;
}

FtStatus CliDriver::FT_Close(FtHandle handle) {
    // Does not ask Passes(), so that a stopped run can still give its handle back.
    const FtStatus status = m_driver.FT_Close(handle);
    Trace("FT_Close(" + HandleText(handle) + ")", status);
    return status;
}

}  // namespace korvo::cli
