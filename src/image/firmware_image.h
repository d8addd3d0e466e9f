// The firmware image in its two forms: the 131,080-byte image (header and payload) and the
// scrambled storage form four times its size, with the load, unscramble and scramble routines.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/resources_and_random.h"
#include "state/updater_state.h"

namespace korvo {

inline constexpr std::string_view kImageResourceType = "JPG";
inline constexpr std::int16_t kImageResourceId = 100;

// What is wrong with an image's header, as the image load tests it: the magic first, then the
// zero byte.
enum class HeaderFault {
    None,
    Magic,     // the header does not start with "FW"
    ZeroByte,  // header byte 4 is not zero
};

// Tests the header of `image` as LoadImage does; the first fault found, or HeaderFault::None.
HeaderFault CheckImageHeader(const std::array<std::uint8_t, kImageBytes>& image);

// Turns ScrambledImage into ImageBuffer (replaced whole, all 131,080 bytes).
void UnscrambleImage(UpdaterState& state);

// Loads the resource of type "JPG" and id ImageResourceId into ScrambledImage, unscrambles it and
// tests the header. UpdateError is true from the start and false only when every test passed;
// ImageMajor and ImageMinor are set from header byte 3 once the magic has passed.
void LoadImage(UpdaterState& state, ResourceLoader& resources);

// Turns ImageBuffer into a fresh ScrambledImage with random filler bytes, seeding `random` from
// the clock once per call.
void ScrambleImage(UpdaterState& state, RandomFractions& random);

}  // namespace korvo
