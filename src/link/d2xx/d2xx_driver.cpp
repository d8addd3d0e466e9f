// The D2XX backend: resolving the library's calls, mapping its handles and passing its
// statuses on within the driver interface's 32 bits.
#include "link/d2xx/d2xx_driver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace korvo {
namespace {

// Statuses pass on unchanged; one wider than the interface's 32 bits still says failure.
FtStatus ToFtStatus(d2xx::Status status) {
    constexpr auto kMax = std::numeric_limits<FtStatus>::max();
    return status > kMax ? kMax : static_cast<FtStatus>(status);
}

// The open's answer when the library or one of its calls is missing.
constexpr FtStatus kLibraryMissingStatus = kFtDeviceNotFound;
// The open's answer when the library hands back no handle, or the table is full.
constexpr FtStatus kNoRoomStatus = kFtOtherError;

template <typename Fn>
bool Resolve(const SharedLibrary& library, const char* name, Fn& fn) {
    void* const symbol = library.Symbol(name);
    if (symbol == nullptr) {
        return false;
    }
    // A data pointer to a function pointer: defined on every platform that has dlsym and
    // GetProcAddress.
    static_assert(sizeof(fn) == sizeof(symbol));
    std::memcpy(&fn, &symbol, sizeof(fn));
    return true;
}

}  // namespace

std::unique_ptr<D2xxDriver> D2xxDriver::Load(const char* libraryName) {
    return std::unique_ptr<D2xxDriver>(new D2xxDriver(libraryName));
}

D2xxDriver::D2xxDriver(const char* libraryName) : m_library(libraryName) {
    if (!m_library.loaded()) {
        return;
    }
    Calls calls;
    const bool all =
        Resolve(m_library, d2xx::kOpenExName, calls.openEx) &&
        Resolve(m_library, d2xx::kSetBaudRateName, calls.setBaudRate) &&
        Resolve(m_library, d2xx::kSetFlowControlName, calls.setFlowControl) &&
        Resolve(m_library, d2xx::kSetLatencyTimerName, calls.setLatencyTimer) &&
        Resolve(m_library, d2xx::kSetUsbParametersName, calls.setUsbParameters) &&
        Resolve(m_library, d2xx::kSetDataCharacteristicsName, calls.setDataCharacteristics) &&
        Resolve(m_library, d2xx::kSetCharsName, calls.setChars) &&
        Resolve(m_library, d2xx::kSetTimeoutsName, calls.setTimeouts) &&
        Resolve(m_library, d2xx::kPurgeName, calls.purge) &&
        Resolve(m_library, d2xx::kWriteName, calls.write) &&
        Resolve(m_library, d2xx::kReadName, calls.read) &&
        Resolve(m_library, d2xx::kCloseName, calls.close);
    if (all) {
        // Listing needs both calls; a library with only one of them cannot list.
        if (!Resolve(m_library, d2xx::kCreateDeviceInfoListName, calls.createDeviceInfoList) ||
            !Resolve(m_library, d2xx::kGetDeviceInfoDetailName, calls.getDeviceInfoDetail)) {
            calls.createDeviceInfoList = nullptr;
            calls.getDeviceInfoDetail = nullptr;
        }
        m_calls = calls;
        m_loaded = true;
    }
}

template <typename Call>
FtStatus D2xxDriver::WithHandle(FtHandle handle, Call call) {
    const auto libraryHandle = m_handles.Find(handle);
    if (!m_loaded || !libraryHandle) {
        return kFtNoHandleStatus;
    }
    return ToFtStatus(call(*libraryHandle));
}

FtStatus D2xxDriver::FT_OpenEx(const char* arg, std::uint32_t flags, FtHandle* handle) {
    if (!m_loaded) {
        return kLibraryMissingStatus;
    }
    // The library takes its argument as an untyped pointer and only reads it: a NUL-ended
    // string, or for a location the number itself in the pointer's place.
    void* libraryArg = const_cast<char*>(arg);
    if (flags == kFtOpenByLocation) {
        std::uint32_t location = 0;
        if (!ParseLocationId(arg, location)) {
            return kFtDeviceNotFound;
        }
        libraryArg = reinterpret_cast<void*>(static_cast<std::uintptr_t>(location));
    }
    d2xx::Handle opened = nullptr;
    const d2xx::Status status = m_calls.openEx(libraryArg, d2xx::Dword{flags}, &opened);
    if (status != 0) {
        return ToFtStatus(status);
    }
    const FtHandle number = opened != nullptr ? m_handles.Add(opened) : 0;
    if (number == 0) {
        if (opened != nullptr) {
            m_calls.close(opened);
        }
        return kNoRoomStatus;
    }
    if (handle != nullptr) {
        *handle = number;
    }
    return kFtOk;
}

FtStatus D2xxDriver::FT_CreateDeviceInfoList(std::uint32_t* count) {
    if (!canList()) {
        return kFtNotSupported;
    }
    d2xx::Dword found = 0;
    const d2xx::Status status = m_calls.createDeviceInfoList(&found);
    if (status == 0 && count != nullptr) {
        *count = found;
    }
    return ToFtStatus(status);
}

FtStatus D2xxDriver::FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                            std::uint32_t* type, std::uint32_t* id,
                                            std::uint32_t* locationId, char* serialNumber,
                                            char* description, FtHandle* handle) {
    if (!canList()) {
        return kFtNotSupported;
    }
    // The library is given buffers of the sizes it documents, and every pointer, whatever the
    // caller asked for; a text that fills its buffer without a NUL is cut.
    d2xx::Dword libraryFlags = 0;
    d2xx::Dword libraryType = 0;
    d2xx::Dword libraryId = 0;
    d2xx::Dword libraryLocation = 0;
    char serial[d2xx::kSerialNumberBytes + 1] = {};
    char text[d2xx::kDescriptionBytes + 1] = {};
    d2xx::Handle opened = nullptr;
    const d2xx::Status status = m_calls.getDeviceInfoDetail(
        index, &libraryFlags, &libraryType, &libraryId, &libraryLocation, serial, text, &opened);
    if (status != 0) {
        return ToFtStatus(status);
    }
    serial[d2xx::kSerialNumberBytes] = '\0';
    text[d2xx::kDescriptionBytes] = '\0';
    if (flags != nullptr) {
        *flags = libraryFlags;
    }
    if (type != nullptr) {
        *type = libraryType;
    }
    if (id != nullptr) {
        *id = libraryId;
    }
    if (locationId != nullptr) {
        *locationId = libraryLocation;
    }
    CopyDeviceText(serial, serialNumber, kFtSerialNumberBytes);
    CopyDeviceText(text, description, kFtDescriptionBytes);
    if (handle != nullptr) {
        *handle = opened == nullptr
                      ? 0
                      : m_handles.FindHandleWhere([&](d2xx::Handle h) { return h == opened; });
    }
    return kFtOk;
}

FtStatus D2xxDriver::FT_SetBaudRate(FtHandle handle, std::uint32_t bitsPerSecond) {
    return WithHandle(handle,
                      [&](d2xx::Handle h) { return m_calls.setBaudRate(h, bitsPerSecond); });
}

FtStatus D2xxDriver::FT_SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                                       std::uint8_t xoff) {
    return WithHandle(handle,
                      [&](d2xx::Handle h) { return m_calls.setFlowControl(h, flow, xon, xoff); });
}

FtStatus D2xxDriver::FT_SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    return WithHandle(handle,
                      [&](d2xx::Handle h) { return m_calls.setLatencyTimer(h, milliseconds); });
}

FtStatus D2xxDriver::FT_SetUSBParameters(FtHandle handle, std::uint32_t inTransferBytes,
                                         std::uint32_t outTransferBytes) {
    return WithHandle(handle, [&](d2xx::Handle h) {
        return m_calls.setUsbParameters(h, inTransferBytes, outTransferBytes);
    });
}

FtStatus D2xxDriver::FT_SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                               std::uint8_t stopBits, std::uint8_t parity) {
    return WithHandle(handle, [&](d2xx::Handle h) {
        return m_calls.setDataCharacteristics(h, wordLength, stopBits, parity);
    });
}

FtStatus D2xxDriver::FT_SetChars(FtHandle handle, std::uint8_t eventChar, std::uint8_t eventEnable,
                                 std::uint8_t errorChar, std::uint8_t errorEnable) {
    return WithHandle(handle, [&](d2xx::Handle h) {
        return m_calls.setChars(h, eventChar, eventEnable, errorChar, errorEnable);
    });
}

FtStatus D2xxDriver::FT_SetTimeouts(FtHandle handle, std::uint32_t readMilliseconds,
                                    std::uint32_t writeMilliseconds) {
    return WithHandle(handle, [&](d2xx::Handle h) {
        return m_calls.setTimeouts(h, readMilliseconds, writeMilliseconds);
    });
}

FtStatus D2xxDriver::FT_Purge(FtHandle handle, std::uint32_t mask) {
    return WithHandle(handle, [&](d2xx::Handle h) { return m_calls.purge(h, mask); });
}

FtStatus D2xxDriver::FT_Write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t count,
                              std::uint32_t* written) {
    return WithHandle(handle, [&](d2xx::Handle h) {
        d2xx::Dword sent = 0;
        // The library only reads the buffer it is given to write.
        const d2xx::Status status =
            m_calls.write(h, const_cast<std::uint8_t*>(buffer), count, &sent);
        if (written != nullptr) {
            *written = std::min<std::uint32_t>(sent, count);
        }
        return status;
    });
}

FtStatus D2xxDriver::FT_Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t count,
                             std::uint32_t* received) {
    return WithHandle(handle, [&](d2xx::Handle h) {
        d2xx::Dword got = 0;
        const d2xx::Status status = m_calls.read(h, buffer, count, &got);
        // A library that claims more than was asked for must not make the caller read past what
        // it asked for.
        if (received != nullptr) {
            *received = std::min<std::uint32_t>(got, count);
        }
        return status;
    });
}

FtStatus D2xxDriver::FT_Close(FtHandle handle) {
    const auto libraryHandle = m_handles.Find(handle);
    if (!m_loaded || !libraryHandle) {
        return kFtNoHandleStatus;
    }
    // The handle is gone whatever the library says: a failed close leaves nothing to retry.
    m_handles.Remove(handle);
    return ToFtStatus(m_calls.close(*libraryHandle));
}

}  // namespace korvo
