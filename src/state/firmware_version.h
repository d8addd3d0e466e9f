// A firmware version as one byte carries it, in the image's header and in the loader's identify
// answer: the major number in the high nibble, the minor number in the low nibble.
#pragma once

#include <cstdint>

namespace korvo {

struct FirmwareVersion {
    std::uint8_t major = 0;  // 0 to 15
    std::uint8_t minor = 0;  // 0 to 15
};

// The major and minor numbers that `versionByte` carries.
constexpr FirmwareVersion SplitVersionByte(std::uint8_t versionByte) {
    return {static_cast<std::uint8_t>(versionByte >> 4),
            static_cast<std::uint8_t>(versionByte & 0x0F)};
}

}  // namespace korvo
