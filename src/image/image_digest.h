// The image's fingerprint: the SHA-256 of its plain bytes, the value `sha256sum` gives for the
// plain image file, whichever form the image came in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvo {

inline constexpr std::size_t kSha256HexDigits = 64;

// The SHA-256 of `size` bytes at `bytes`, as 64 lower-case hexadecimal digits; empty when the
// system's hash routine fails.
std::string Sha256Hex(const std::uint8_t* bytes, std::size_t size);

// True when `text` is a SHA-256 written as 64 hexadecimal digits, in either case.
bool IsSha256Hex(std::string_view text);

}  // namespace korvo
