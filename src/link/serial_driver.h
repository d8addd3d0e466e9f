// The USB serial adapter's driver calls: the one interface through which the program reaches an
// adapter, whether a real one, the emulated board or a test's fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvo {

using FtHandle = std::uint32_t;  // 0 = no adapter
using FtStatus = std::uint32_t;  // 0 = success

// Statuses. Callers test only for kFtOk, and the receive loops accept kFtIoError like it; the
// others say why a call failed and are passed on unchanged.
inline constexpr FtStatus kFtOk = 0;
inline constexpr FtStatus kFtInvalidHandle = 1;
inline constexpr FtStatus kFtDeviceNotFound = 2;
inline constexpr FtStatus kFtDeviceNotOpened = 3;
inline constexpr FtStatus kFtIoError = 4;
inline constexpr FtStatus kFtNotSupported = 17;
inline constexpr FtStatus kFtOtherError = 18;

// FT_OpenEx flags: what its first argument names.
inline constexpr std::uint32_t kFtOpenBySerialNumber = 1;
inline constexpr std::uint32_t kFtOpenByDescription = 2;
inline constexpr std::uint32_t kFtOpenByLocation = 4;
// FT_GetDeviceInfoDetail: the buffers it fills, NUL included, and its flag bits.
inline constexpr std::size_t kFtSerialNumberBytes = 16;
inline constexpr std::size_t kFtDescriptionBytes = 64;
inline constexpr std::uint32_t kFtFlagOpened = 1;  // another handle has the device open
inline constexpr std::uint32_t kFtPurgeRxTx = 3;   // FT_Purge mask: receive and transmit
inline constexpr std::uint16_t kFtFlowNone = 0;

class SerialDriver {
public:
    virtual ~SerialDriver() = default;

    // Opens the adapter that `arg` (a NUL-ended string) names and stores its non-zero handle;
    // fails when no such adapter can be opened, leaving `handle` alone. `flags` says what `arg`
    // is: kFtOpenByDescription, the USB description; kFtOpenBySerialNumber, the serial number;
    // kFtOpenByLocation, the place as GetDevicePlace gives it (a backend that lists no places
    // refuses it).
    virtual FtStatus FT_OpenEx(const char* arg, std::uint32_t flags, FtHandle* handle) = 0;

    // Takes a fresh list of the attached devices and stores their number in `count`; the
    // entries are read with FT_GetDeviceInfoDetail until the next call. kFtNotSupported where
    // the backend cannot list.
    virtual FtStatus FT_CreateDeviceInfoList(std::uint32_t* count) = 0;
    // Entry `index` (from 0) of the last list: its flags (kFtFlagOpened), device type, USB
    // vendor and product id (vendor in the high 16 bits), location id, serial number (into
    // kFtSerialNumberBytes) and description (into kFtDescriptionBytes), both NUL-ended, and the
    // handle it is open under here (0 when it is not). Any pointer may be null.
    virtual FtStatus FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                            std::uint32_t* type, std::uint32_t* id,
                                            std::uint32_t* locationId, char* serialNumber,
                                            char* description, FtHandle* handle) = 0;
    // Not a vendor call: where entry `index` of the last list is attached, as the text that
    // FT_OpenEx with kFtOpenByLocation takes, and another name for it that the open takes too
    // (empty when there is none). This form gives the location id in hexadecimal ("0x1A2B"),
    // for backends whose place is their location id.
    virtual FtStatus GetDevicePlace(std::uint32_t index, std::string* place, std::string* alias);

    virtual FtStatus FT_SetBaudRate(FtHandle handle, std::uint32_t bitsPerSecond) = 0;
    virtual FtStatus FT_SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                                       std::uint8_t xoff) = 0;
    virtual FtStatus FT_SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) = 0;
    virtual FtStatus FT_SetUSBParameters(FtHandle handle, std::uint32_t inTransferBytes,
                                         std::uint32_t outTransferBytes) = 0;
    virtual FtStatus FT_SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                               std::uint8_t stopBits, std::uint8_t parity) = 0;
    virtual FtStatus FT_SetChars(FtHandle handle, std::uint8_t eventChar, std::uint8_t eventEnable,
                                 std::uint8_t errorChar, std::uint8_t errorEnable) = 0;
    virtual FtStatus FT_SetTimeouts(FtHandle handle, std::uint32_t readMilliseconds,
                                    std::uint32_t writeMilliseconds) = 0;
    // Discards pending data in the directions that `mask` names.
    virtual FtStatus FT_Purge(FtHandle handle, std::uint32_t mask) = 0;
    // Sends `count` bytes; kFtOk means all were handed to the adapter.
    virtual FtStatus FT_Write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t count,
                              std::uint32_t* written) = 0;
    // Returns once `count` bytes have arrived or the read time-out has passed, storing at most
    // `count` bytes and their number in `received` (0 = none arrived). kFtIoError may come with
    // bytes that still count.
    virtual FtStatus FT_Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t count,
                             std::uint32_t* received) = 0;
    virtual FtStatus FT_Close(FtHandle handle) = 0;
};

// The location id as GetDevicePlace writes it ("0x" and hexadecimal digits), and back: the text
// may be hexadecimal with "0x" or decimal; false for anything else or more than 32 bits.
std::string FormatLocationId(std::uint32_t locationId);
bool ParseLocationId(const char* text, std::uint32_t& locationId);
// Copies `text` into the `size`-byte buffer `out` (when not null) NUL-ended, cut to fit.
void CopyDeviceText(std::string_view text, char* out, std::size_t size);

// Every call made on handle 0 fails with this status (never kFtOk, never kFtIoError).
inline constexpr FtStatus kFtNoHandleStatus = kFtInvalidHandle;

}  // namespace korvo
