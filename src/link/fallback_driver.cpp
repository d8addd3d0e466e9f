// Routing the driver calls between two backends by the handle that each open handed out.
#include "link/fallback_driver.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>

#include "link/serial_link.h"

namespace korvo {

// Only the first backend exists from the start. The second is held as a function that makes it,
// and is made when an open or a listing first needs it.
FallbackDriver::FallbackDriver(std::unique_ptr<SerialDriver> first, MakeDriver makeSecond)
    : m_first(std::move(first)), m_makeSecond(std::move(makeSecond)) {}

// The maker is cleared after its call, so the second backend is made once at most, and a maker
// that returned null is not asked again. The pointer stays owned by m_second; null means there is
// no second backend.
SerialDriver* FallbackDriver::Second() {
    if (m_makeSecond) {
        m_second = m_makeSecond();
        m_makeSecond = nullptr;
    }
    return m_second.get();
}

// Any failure of the first backend, whatever its status, leads to a try on the second with the
// same arguments. When both fail, the caller gets the second's status. Both backends may number
// their handles alike, so the caller receives a number from m_routes, which stands for the backend
// and its own handle together.
FtStatus FallbackDriver::FT_OpenEx(const char* arg, std::uint32_t flags, FtHandle* handle) {
    FtHandle inner = 0;
    SerialDriver* driver = m_first.get();
    FtStatus status = driver->FT_OpenEx(arg, flags, &inner);
    if (status != kFtOk) {
        SerialDriver* const second = Second();
        if (second == nullptr) {
            return status;
        }
        driver = second;
        // Cleared so that nothing the failed open may have written is taken for the second
        // backend's handle.
        inner = 0;
        status = driver->FT_OpenEx(arg, flags, &inner);
        if (status != kFtOk) {
            return status;
        }
    }
    // Zero means that the route could not be stored. The adapter is then open in the backend but
    // the caller has no number to close it with, so it is closed here.
    const FtHandle number = m_routes.Add(Route{driver, inner});
    if (number == 0) {
        driver->FT_Close(inner);
        return kFtOtherError;
    }
    if (handle != nullptr) {
        *handle = number;
    }
    return kFtOk;
}

namespace {

// Whether one of the `count` entries of `driver`'s last list has one of the adapter
// descriptions: other USB serial devices on the first backend do not hide the second's adapters.
bool ListsAnAdapter(SerialDriver& driver, std::uint32_t count) {
    for (std::uint32_t index = 0; index < count; ++index) {
        std::array<char, kFtDescriptionBytes> description{};
        if (driver.FT_GetDeviceInfoDetail(index, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          description.data(), nullptr) != kFtOk) {
            continue;
        }
        // The view below is measured up to a NUL, so the last byte is forced to one in case the
        // backend filled the whole buffer.
        description.back() = '\0';
        const std::string_view text(description.data());
        // The whole text must match; a description that merely contains an adapter's name does not
        // count.
        if (std::find(std::begin(kAdapterDescriptions), std::end(kAdapterDescriptions), text) !=
            std::end(kAdapterDescriptions)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// One backend's list is chosen whole; the two are never merged, so an index means the same entry
// in the detail calls that follow. If the first lists two other serial devices and the second one
// adapter, the count is 1 and the details come from the second. If the second has no adapter
// either, the first's two entries stand.
FtStatus FallbackDriver::FT_CreateDeviceInfoList(std::uint32_t* count) {
    // Forgotten before anything is asked, so after a failed listing the detail calls answer
    // kFtDeviceNotFound instead of reading an older list.
    m_listed = nullptr;
    std::uint32_t found = 0;
    FtStatus status = m_first->FT_CreateDeviceInfoList(&found);
    SerialDriver* driver = m_first.get();
    if (status != kFtOk || !ListsAnAdapter(*m_first, found)) {
        if (SerialDriver* const second = Second()) {
            std::uint32_t foundThere = 0;
            const FtStatus statusThere = second->FT_CreateDeviceInfoList(&foundThere);
            // The second backend's list counts when it has one of the adapters, or when the
            // first could not list at all.
            if (statusThere == kFtOk && (ListsAnAdapter(*second, foundThere) || status != kFtOk)) {
                driver = second;
                found = foundThere;
                status = kFtOk;
            }
        }
    }
    // Reached with a failure only when the first could not list and the second is absent or failed
    // too; the status is the first's.
    if (status != kFtOk) {
        return status;
    }
    m_listed = driver;
    if (count != nullptr) {
        *count = found;
    }
    return kFtOk;
}

FtStatus FallbackDriver::FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                                std::uint32_t* type, std::uint32_t* id,
                                                std::uint32_t* locationId, char* serialNumber,
                                                char* description, FtHandle* handle) {
    // An index has no meaning before a successful listing has chosen the backend.
    if (m_listed == nullptr) {
        return kFtDeviceNotFound;
    }
    // The backend writes its own handle here and not to the caller, who could not use that number
    // with this driver.
    FtHandle inner = 0;
    const FtStatus status = m_listed->FT_GetDeviceInfoDetail(index, flags, type, id, locationId,
                                                             serialNumber, description, &inner);
    if (handle != nullptr) {
        // The backend's handle as this driver numbers it.
        *handle = inner == 0 ? 0 : m_routes.FindHandleWhere([&](const Route& route) {
            return route.driver == m_listed && route.handle == inner;
        });
    }
    return status;
}

FtStatus FallbackDriver::GetDevicePlace(std::uint32_t index, std::string* place,
                                        std::string* alias) {
    if (m_listed == nullptr) {
        return kFtDeviceNotFound;
    }
    return m_listed->GetDevicePlace(index, place, alias);
}

// The other calls on an open handle, except the close, go through here. The lookup turns the
// caller's number into the backend and that backend's own handle, and the backend's status is
// returned unchanged. A number without a route fails before any backend is touched.
template <typename Call>
FtStatus FallbackDriver::Routed(FtHandle handle, Call call) {
    const auto route = m_routes.Find(handle);
    if (!route) {
        return kFtNoHandleStatus;
    }
    return call(*route->driver, route->handle);
}

FtStatus FallbackDriver::FT_SetBaudRate(FtHandle handle, std::uint32_t bitsPerSecond) {
    return Routed(handle,
                  [&](SerialDriver& d, FtHandle h) { return d.FT_SetBaudRate(h, bitsPerSecond); });
}

FtStatus FallbackDriver::FT_SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                                           std::uint8_t xoff) {
    return Routed(handle, [&](SerialDriver& d, FtHandle h) {
        return d.FT_SetFlowControl(h, flow, xon, xoff);
    });
}

FtStatus FallbackDriver::FT_SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    return Routed(
        handle, [&](SerialDriver& d, FtHandle h) { return d.FT_SetLatencyTimer(h, milliseconds); });
}

FtStatus FallbackDriver::FT_SetUSBParameters(FtHandle handle, std::uint32_t inTransferBytes,
                                             std::uint32_t outTransferBytes) {
    return Routed(handle, [&](SerialDriver& d, FtHandle h) {
        return d.FT_SetUSBParameters(h, inTransferBytes, outTransferBytes);
    });
}

FtStatus FallbackDriver::FT_SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                                   std::uint8_t stopBits, std::uint8_t parity) {
    return Routed(handle, [&](SerialDriver& d, FtHandle h) {
        return d.FT_SetDataCharacteristics(h, wordLength, stopBits, parity);
    });
}

FtStatus FallbackDriver::FT_SetChars(FtHandle handle, std::uint8_t eventChar,
                                     std::uint8_t eventEnable, std::uint8_t errorChar,
                                     std::uint8_t errorEnable) {
    return Routed(handle, [&](SerialDriver& d, FtHandle h) {
        return d.FT_SetChars(h, eventChar, eventEnable, errorChar, errorEnable);
    });
}

FtStatus FallbackDriver::FT_SetTimeouts(FtHandle handle, std::uint32_t readMilliseconds,
                                        std::uint32_t writeMilliseconds) {
    return Routed(handle, [&](SerialDriver& d, FtHandle h) {
        return d.FT_SetTimeouts(h, readMilliseconds, writeMilliseconds);
    });
}

FtStatus FallbackDriver::FT_Purge(FtHandle handle, std::uint32_t mask) {
    return Routed(handle, [&](SerialDriver& d, FtHandle h) { return d.FT_Purge(h, mask); });
}

// The count pointer goes straight to the backend, so with an unknown handle nothing is written to
// it and the caller has only the status to go by.
FtStatus FallbackDriver::FT_Write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t count,
                                  std::uint32_t* written) {
    return Routed(
        handle, [&](SerialDriver& d, FtHandle h) { return d.FT_Write(h, buffer, count, written); });
}

FtStatus FallbackDriver::FT_Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t count,
                                 std::uint32_t* received) {
    return Routed(
        handle, [&](SerialDriver& d, FtHandle h) { return d.FT_Read(h, buffer, count, received); });
}

// Routed is not used because the route has to be removed as well. It goes before the backend's
// close and whatever that close returns, so the number stops routing calls even when the close
// fails.
FtStatus FallbackDriver::FT_Close(FtHandle handle) {
    const auto route = m_routes.Find(handle);
    if (!route) {
        return kFtNoHandleStatus;
    }
    m_routes.Remove(handle);
    return route->driver->FT_Close(route->handle);
}

}  // namespace korvo
