// Image files given on the command line: read and checked exactly as the carried image is
// loaded, before any adapter is opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo::cli {

struct ImageFile {
    bool ok = false;
    std::string error;                    // why the file was refused, naming it
    std::vector<std::uint8_t> scrambled;  // the image in the scrambled form the updater loads
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};

// Reads `path`, which must hold a plain 131,080-byte image or its scrambled 524,320-byte form,
// and checks it with the updater's own image load.
ImageFile ReadImageFile(const std::string& path);

// Checks the carried image (scrambled form) as the updater will load it; `error` set when not.
ImageFile CheckScrambledImage(std::vector<std::uint8_t> scrambled, const std::string& name);

}  // namespace korvo::cli
