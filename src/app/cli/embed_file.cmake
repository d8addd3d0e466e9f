# Writes OUTPUT, a C++ source that defines korvo::cli::CarriedImage() over the bytes of INPUT.
# Run as: cmake -DINPUT=... -DOUTPUT=... -P embed_file.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
"// Made by embed_file.cmake from ${INPUT}; do not edit.
#include \"app/cli/carried_image.h\"

namespace korvo::cli {
namespace {
constexpr std::uint8_t kBytes[] = {${bytes}};
}  // namespace

std::span<const std::uint8_t> CarriedImage() {
    return kBytes;
}

}  // namespace korvo::cli
")
