// The driver interface's place of a listed device, and the location id's text form.
#include "link/serial_driver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace korvo {

// Gives a listed device's place as its location id in hex text, with the conversions both ways. A
// failed query returns its status and leaves both outputs untouched; either output may be null,
// and the alias is cleared because this version has none to give.
FtStatus SerialDriver::GetDevicePlace(std::uint32_t index, std::string* place, std::string* alias) {
    std::uint32_t locationId = 0;
    const FtStatus status = FT_GetDeviceInfoDetail(index, nullptr, nullptr, nullptr, &locationId,
                                                   nullptr, nullptr, nullptr);
    if (status != kFtOk) {
        return status;
    }
    if (place != nullptr) {
        *place = FormatLocationId(locationId);
    }
    if (alias != nullptr) {
        alias->clear();
    }
    return kFtOk;
}

std::string FormatLocationId(std::uint32_t locationId) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(locationId));
    return text;
}

bool ParseLocationId(const char* text, std::uint32_t& locationId) {
    // Requiring a leading digit rejects the blanks and signs that strtoull would accept, such as
    // "-1".
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    char* end = nullptr;
    // Base 0 follows the prefix: "0x1A" gives 26, "010" gives 8.
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (end == text || *end != '\0' || value > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    locationId = static_cast<std::uint32_t>(value);
    return true;
}

void CopyDeviceText(std::string_view text, char* out, std::size_t size) {
    if (out == nullptr || size == 0) {
        return;
    }
    // Longer text is cut to leave room for the terminator: "ABCDEF" into 4 bytes gives "ABC".
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace korvo
