// Two adapter backends as one: each open tries the first backend and, when that finds no
// adapter, the second, which is made only when it is first needed; every later call goes to the
// backend that opened the handle.
#pragma once

#include <functional>
#include <memory>

#include "link/handle_table.h"
#include "link/serial_driver.h"

namespace korvo {

class FallbackDriver : public SerialDriver {
public:
    // Makes the second backend, or returns null when it is not available (then only the first
    // one is used). Called at most once.
    using MakeDriver = std::function<std::unique_ptr<SerialDriver>()>;

    FallbackDriver(std::unique_ptr<SerialDriver> first, MakeDriver makeSecond);

    FtStatus FT_OpenEx(const char* arg, std::uint32_t flags, FtHandle* handle) override;
    // Lists the first backend's devices; when they include none with one of the adapter
    // descriptions (or it cannot list) and the second's do, the second's, as an open would fall
    // back. The entries are read from the backend that listed them.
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

    // The second backend once it has been made, for telling which one is in use.
    const SerialDriver* second() const { return m_second.get(); }

private:
    struct Route {
        SerialDriver* driver = nullptr;
        FtHandle handle = 0;  // the backend's own handle
    };

    SerialDriver* Second();
    template <typename Call>
    FtStatus Routed(FtHandle handle, Call call);

    std::unique_ptr<SerialDriver> m_first;
    MakeDriver m_makeSecond;
    std::unique_ptr<SerialDriver> m_second;
    HandleTable<Route> m_routes;
    SerialDriver* m_listed = nullptr;  // the backend whose list was taken last
};

}  // namespace korvo
