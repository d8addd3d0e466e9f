// The driver as the command line hands it to the core: every call passed on unchanged, written to
// the trace file when one is asked for, and refused once Ctrl-C has stopped the run before
// anything was written, so that nothing more reaches the board.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "link/serial_driver.h"

namespace korvo::cli {

class CliDriver : public SerialDriver {
public:
    // `trace` may be null: no trace. `interrupt` is the flag that Ctrl-C sets.
    CliDriver(SerialDriver& driver, std::ostream* trace, const std::atomic<bool>& interrupt);

    // From here on Ctrl-C no longer stops the run: the flash is about to write.
    void CommitToFinish() { m_committed = true; }
    bool committed() const { return m_committed; }
    // True when the last read or write failed with nothing read: an adapter that has gone away
    // fails every one, while a board that only stopped answering leaves its reads empty.
    bool transfersFailing() const { return m_transfersFailing; }
    // True once Ctrl-C came before CommitToFinish: from then on every call but FT_Close fails
    // without reaching the driver.
    bool stopped();
    // The description of the adapter the last successful FT_OpenEx opened, when it was opened by
    // its description; empty when it was opened by serial number or place.
    const std::string& openedDescription() const { return m_opened; }

    FtStatus FT_OpenEx(const char* description, std::uint32_t flags, FtHandle* handle) override;
    FtStatus FT_CreateDeviceInfoList(std::uint32_t* count) override;
    FtStatus FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                    std::uint32_t* id, std::uint32_t* locationId,
                                    char* serialNumber, char* description,
                                    FtHandle* handle) override;
    FtStatus GetDevicePlace(std::uint32_t index, std::string* place, std::string* alias) override;
    FtStatus FT_SetBaudRate(FtHandle handle, std::uint32_t bitsPerSecond) override;
    FtStatus FT_SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                               std::uint8_t xoff) override;
    FtStatus FT_SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
    FtStatus FT_SetUSBParameters(FtHandle handle, std::uint32_t inTransferBytes,
                                 std::uint32_t outTransferBytes) override;
    FtStatus FT_SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                       std::uint8_t stopBits, std::uint8_t parity) override;
    FtStatus FT_SetChars(FtHandle handle, std::uint8_t eventChar, std::uint8_t eventEnable,
                         std::uint8_t errorChar, std::uint8_t errorEnable) override;
    FtStatus FT_SetTimeouts(FtHandle handle, std::uint32_t readMilliseconds,
                            std::uint32_t writeMilliseconds) override;
    FtStatus FT_Purge(FtHandle handle, std::uint32_t mask) override;
    FtStatus FT_Write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t count,
                      std::uint32_t* written) override;
    FtStatus FT_Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t count,
                     std::uint32_t* received) override;
    FtStatus FT_Close(FtHandle handle) override;

private:
    // Whether the call may go on to the driver.
    bool Passes() { return !stopped(); }
    // Writes "<microseconds> FT_Name(arguments) -> status" and, when given, the bytes in hex.
    void Trace(const std::string& call, FtStatus status, const std::uint8_t* bytes = nullptr,
               std::uint32_t count = 0);

    SerialDriver& m_driver;
    std::ostream* m_trace;
    const std::atomic<bool>& m_interrupt;
    bool m_committed = false;
    bool m_transfersFailing = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    bool m_stopped = false;
    std::string m_opened;
};

// What a stopped run's driver calls return: a failure that no receive loop takes for data.
inline constexpr FtStatus kStoppedStatus = kFtDeviceNotOpened;

}  // namespace korvo::cli
