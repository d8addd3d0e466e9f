// The firmware image korvo-flash carries: resources/firmware.scrambled, built into the program.
#pragma once

#include <cstdint>
#include <span>

namespace korvo::cli {

std::span<const std::uint8_t> CarriedImage();

}  // namespace korvo::cli
