// The D2XX library's checks: its version, and for each adapter it lists, opened by serial number
// (or by location when it has none), the COM port and the latency timer.
#include "link/d2xx/d2xx_machine_check.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/d2xx/d2xx_api.h"
#include "link/d2xx/shared_library.h"
#include "link/serial_driver.h"

namespace korvo {
namespace {

// The latency timer the package's udev rule sets on Linux; more slows every block.
constexpr unsigned kGoodLatencyMilliseconds = 2;
constexpr d2xx::Status kOk = 0;

// A missing symbol comes back as null instead of an error, so the check can tell the calls it
// needs from those it can do without. A library that did not load gives null for every name, which
// lets the lookups run before loaded() is tested. The address is copied bytewise because a direct
// cast from a data pointer to a function pointer is not portable C++.
template <typename Fn>
Fn Resolve(const SharedLibrary& library, const char* name) {
    Fn fn = nullptr;
    void* const symbol = library.Symbol(name);
    static_assert(sizeof(fn) == sizeof(symbol));
    if (symbol != nullptr) {
        std::memcpy(&fn, &symbol, sizeof(fn));
    }
    return fn;
}

// "3.01.15" from 0x00030115.
std::string VersionText(d2xx::Dword version) {
    // Each part is one masked byte printed in hexadecimal, so the byte 0x15 reads as "15" and not
    // as 21. The longest result, "ff.ff.ff", fits the 16 bytes with its NUL.
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%x.%02x.%02x", (version >> 16) & 0xFFU,
                  (version >> 8) & 0xFFU, version & 0xFFU);
    return text.data();
}

// A text the library filled into a buffer of `size` bytes, up to its NUL or the buffer's end.
std::string Terminated(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

}  // namespace

// The findings come in a fixed order: the library, the adapters as listed, NoAdapter when the list
// is empty, then the latencies. The library object must outlive every call made through the
// resolved pointers, so it stays a local for the whole check.
std::vector<MachineFinding> CheckD2xxMachine(const char* libraryName) {
    std::vector<MachineFinding> findings;
    const SharedLibrary library(libraryName);
    const auto openEx = Resolve<d2xx::OpenExFn>(library, d2xx::kOpenExName);
    const auto close = Resolve<d2xx::CloseFn>(library, d2xx::kCloseName);
    const auto createList =
        Resolve<d2xx::CreateDeviceInfoListFn>(library, d2xx::kCreateDeviceInfoListName);
    const auto detail =
        Resolve<d2xx::GetDeviceInfoDetailFn>(library, d2xx::kGetDeviceInfoDetailName);
    // Without these four calls no adapter can be listed, opened and closed again, so the check
    // ends with this one finding. The version, COM port and latency calls are optional: lacking
    // one only leaves its detail out.
    if (!library.loaded() || openEx == nullptr || close == nullptr || createList == nullptr ||
        detail == nullptr) {
        findings.push_back({MachineFact::D2xxMissing, "", libraryName, ""});
        return findings;
    }
    const auto libraryVersion =
        Resolve<d2xx::GetLibraryVersionFn>(library, d2xx::kGetLibraryVersionName);
    d2xx::Dword version = 0;
    // A missing or failing version call still reports the library as found, with an empty version
    // text.
    const bool versionKnown = libraryVersion != nullptr && libraryVersion(&version) == kOk;
    findings.push_back(
        {MachineFact::D2xxFound, "", libraryName, versionKnown ? VersionText(version) : ""});

    const auto comPort = Resolve<d2xx::GetComPortNumberFn>(library, d2xx::kGetComPortNumberName);
    const auto latency = Resolve<d2xx::GetLatencyTimerFn>(library, d2xx::kGetLatencyTimerName);
    d2xx::Dword count = 0;
    // A failed listing counts as an empty one, whatever the call wrote to the count, and so ends
    // in NoAdapter.
    if (createList(&count) != kOk) {
        count = 0;
    }
    // Kept apart so that the latencies follow all the adapter findings instead of mixing with
    // them.
    std::vector<MachineFinding> latencies;
    for (d2xx::Dword index = 0; index < count; ++index) {
        d2xx::Dword flags = 0;
        d2xx::Dword type = 0;
        d2xx::Dword id = 0;
        d2xx::Dword location = 0;
        std::array<char, d2xx::kSerialNumberBytes> serialNumber{};
        std::array<char, d2xx::kDescriptionBytes> description{};
        d2xx::Handle listed = nullptr;
        // An entry whose details cannot be read is skipped without a finding.
        if (detail(index, &flags, &type, &id, &location, serialNumber.data(), description.data(),
                   &listed) != kOk) {
            continue;
        }
        const std::string serial = Terminated(serialNumber.data(), serialNumber.size());
        const std::string name = Terminated(description.data(), description.size());
        // The library takes a serial number as text and a location as the number itself.
        d2xx::Handle handle = nullptr;
        const d2xx::Status opened =
            serial.empty()
                ? openEx(reinterpret_cast<void*>(static_cast<std::uintptr_t>(location)),
                         kFtOpenByLocation, &handle)
                : openEx(const_cast<char*>(serial.c_str()), kFtOpenBySerialNumber, &handle);
        // Any failed open is reported as AdapterBusy; the status itself is not kept.
        if (opened != kOk || handle == nullptr) {
            findings.push_back({MachineFact::AdapterBusy, "", serial, name});
            continue;
        }
        std::string port;
        // The port text stays empty when the call is missing, fails or gives a negative number,
        // and the adapter is still reported. The number 3 gives "COM3".
        std::int32_t number = -1;
        if (comPort != nullptr && comPort(handle, &number) == kOk && number >= 0) {
            port = std::string("COM").append(std::to_string(number));
        }
        findings.push_back({MachineFact::AdapterWithPort, port, serial, name});
        d2xx::Uchar milliseconds = 0;
        // A timer of 2 ms is still good and 3 ms is slow. When the timer cannot be read, the
        // adapter gets no latency finding at all.
        if (latency != nullptr && latency(handle, &milliseconds) == kOk) {
            latencies.push_back({milliseconds <= kGoodLatencyMilliseconds
                                     ? MachineFact::LatencyGood
                                     : MachineFact::LatencySlow,
                                 port, serial, std::to_string(milliseconds)});
        }
        // Closed before the next entry is opened, so the check holds one adapter at a time and
        // leaves none open for the flash that follows.
        close(handle);
    }
    // This looks at the listed count, not at the findings: one entry with unreadable details is
    // enough to keep NoAdapter out.
    if (count == 0) {
        findings.push_back({MachineFact::NoAdapter, "", "", ""});
    }
    findings.insert(findings.end(), latencies.begin(), latencies.end());
    return findings;
}

}  // namespace korvo
