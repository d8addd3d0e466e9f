// The adapter backend over FTDI's D2XX library, loaded by name when the program runs: the
// twelve calls found by their exported names, the library's pointer handles mapped to small
// numbers, its statuses passed on.
#pragma once

#include <memory>

#include "link/d2xx/d2xx_api.h"
#include "link/d2xx/shared_library.h"
#include "link/handle_table.h"
#include "link/serial_driver.h"

namespace korvo {

// The library's file name on this platform.
inline constexpr const char* kD2xxLibraryName = d2xx::kLibraryName;

class D2xxDriver : public SerialDriver {
public:
    // Loads `libraryName` and resolves the twelve calls. Never null: when the library is missing
    // or lacks one of the calls, every open fails and every other call fails as on handle 0.
    static std::unique_ptr<D2xxDriver> Load(const char* libraryName);

    // True when the library and all twelve calls were found.
    bool loaded() const { return m_loaded; }
    // True when the library also has the two listing calls. Without them FT_CreateDeviceInfoList
    // fails with kFtNotSupported, and only the open by description is of use.
    bool canList() const { return m_loaded && m_calls.createDeviceInfoList != nullptr; }

    // A location (kFtOpenByLocation) goes to the library as the number that the text names.
    FtStatus FT_OpenEx(const char* arg, std::uint32_t flags, FtHandle* handle) override;
    FtStatus FT_CreateDeviceInfoList(std::uint32_t* count) override;
    FtStatus FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                    std::uint32_t* id, std::uint32_t* locationId,
                                    char* serialNumber, char* description,
                                    FtHandle* handle) override;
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
    struct Calls {
        d2xx::OpenExFn openEx = nullptr;
        d2xx::SetBaudRateFn setBaudRate = nullptr;
        d2xx::SetFlowControlFn setFlowControl = nullptr;
        d2xx::SetLatencyTimerFn setLatencyTimer = nullptr;
        d2xx::SetUsbParametersFn setUsbParameters = nullptr;
        d2xx::SetDataCharacteristicsFn setDataCharacteristics = nullptr;
        d2xx::SetCharsFn setChars = nullptr;
        d2xx::SetTimeoutsFn setTimeouts = nullptr;
        d2xx::PurgeFn purge = nullptr;
        d2xx::WriteFn write = nullptr;
        d2xx::ReadFn read = nullptr;
        d2xx::CloseFn close = nullptr;
        // Optional: null when the library lacks them.
        d2xx::CreateDeviceInfoListFn createDeviceInfoList = nullptr;
        d2xx::GetDeviceInfoDetailFn getDeviceInfoDetail = nullptr;
    };

    explicit D2xxDriver(const char* libraryName);

    // Runs `call` with the library's handle behind `handle`, or fails as on handle 0 when there
    // is none.
    template <typename Call>
    FtStatus WithHandle(FtHandle handle, Call call);

    SharedLibrary m_library;
    Calls m_calls;
    bool m_loaded = false;
    HandleTable<d2xx::Handle> m_handles;
};

}  // namespace korvo
