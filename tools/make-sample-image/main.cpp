// korvo-make-sample-image: writes the plain (unscrambled) sample firmware image, the same bytes
// on every run, from which resources/firmware.scrambled is made.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "file_bytes.h"
#include "image/image_format.h"
#include "state/updater_state.h"

namespace {

using korvo::kBlockBytes;
using korvo::kImageBytes;
using korvo::kImageHeaderBytes;

using Image = std::array<std::uint8_t, kImageBytes>;

// Builds one fixed image in memory and writes it to the path given as the only argument.
// FillPayload must run before FillHeader, because the header stores the sum of the payload bytes.
// The content depends on neither time nor random data. The exit status is 0 when done, 1 when the
// file cannot be written and 2 for wrong usage.
constexpr std::uint8_t kSampleHeaderByte2 = 0x01;  // layout revision of this sample image
constexpr std::uint8_t kSampleVersion = 0x18;      // 1.8
constexpr std::string_view kBlockTagPrefix = "KORVO 1.8 BLOCK ";
constexpr std::uint32_t kNumberMask = 0xFF'FFFF;  // the header's number has 24 bits

constexpr std::string_view kUsage =
    "Usage: korvo-make-sample-image OUT\n"
    "       korvo-make-sample-image --help\n"
    "\n"
    "Writes the sample Korvo firmware image, 131,080 bytes, not scrambled, to OUT. Every run\n"
    "writes the same bytes. Scramble it with 'korvo-image scramble' before embedding it.\n"
    "\n"
    "Header (image offsets 0 to 7):\n"
    "  0-1  \"FW\"\n"
    "  2    0x01, the layout revision of this sample\n"
    "  3    0x18, version 1.8 (major in the high nibble, minor in the low nibble)\n"
    "  4    0x00\n"
    "  5-7  the sum of the 131,072 payload bytes modulo 2^24, most significant byte first\n"
    "\n"
    "Payload (offsets 8 to 131,079): 64 blocks of 2048 bytes; block k starts at offset\n"
    "8 + 2048k. At block offset o it holds (7*o + 13*(o/256) + 61*k) mod 256, except that it\n"
    "begins with the text \"KORVO 1.8 BLOCK k\" (k in decimal) and a 0 byte. Two blocks differ\n"
    "in their tags and at every offset past them, so a block written to the wrong place shows.\n";

// The cast reduces the sum modulo 256: block 1 at offset 300 gives 2100 + 13 + 61 = 2174, stored
// as 126. The middle term shifts the pattern every 256 bytes, where 7 * offset alone would repeat.
std::uint8_t PatternByte(std::size_t block, std::size_t offset) {
    return static_cast<std::uint8_t>(7 * offset + 13 * (offset / 256) + 61 * block);
}

void FillPayload(Image& image) {
    for (std::size_t block = 0; block < korvo::kPayloadBlocks; ++block) {
        const std::size_t start = kImageHeaderBytes + block * kBlockBytes;
        for (std::size_t offset = 0; offset < kBlockBytes; ++offset) {
            image[start + offset] = PatternByte(block, offset);
        }
        // The tag overwrites the start of the pattern just laid down, so it must come second. The
        // prefix has 16 characters, so block 5 puts its 0 byte at offset 17 and block 63 at offset
        // 18.
        const std::string tag = std::string(kBlockTagPrefix) + std::to_string(block);
        for (std::size_t n = 0; n < tag.size(); ++n) {
            image[start + n] = static_cast<std::uint8_t>(tag[n]);
        }
        image[start + tag.size()] = 0;
    }
}

void FillHeader(Image& image) {
    std::uint32_t sum = 0;
    for (std::size_t n = kImageHeaderBytes; n < image.size(); ++n) {
        // The total cannot overflow 32 bits: 131,072 bytes of 255 make 33,423,360. That is more
        // than 24 bits hold, hence the mask below.
        sum += image[n];
    }
    sum &= kNumberMask;

    image[korvo::kMagicOffset] = korvo::kImageMagic[0];
    image[korvo::kMagicOffset + 1] = korvo::kImageMagic[1];
    image[korvo::kHeaderByte2Offset] = kSampleHeaderByte2;
    image[korvo::kVersionOffset] = kSampleVersion;
    image[korvo::kZeroByteOffset] = 0;
    for (std::size_t n = 0; n < korvo::kNumberBytes; ++n) {
        // For three bytes the shifts are 16, 8 and 0, so a sum of 0x123456 is stored as 0x12,
        // 0x34, 0x56.
        const std::size_t shift = 8 * (korvo::kNumberBytes - 1 - n);
        image[korvo::kNumberOffset + n] = static_cast<std::uint8_t>((sum >> shift) & 0xFF);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return 0;
    }
    // The argc test comes first, since argv[1] is null when no argument is given. Refusing a
    // leading '-' keeps a mistyped option from becoming a file name; such a file can still be
    // given as "./-name".
    if (argc != 2 || std::string_view(argv[1]).empty() || argv[1][0] == '-') {
        std::fputs("korvo-make-sample-image: expected one argument, the output file (see --help)\n",
                   stderr);
        return 2;
    }

    Image image{};
    FillPayload(image);
    FillHeader(image);
    std::string error;
    if (!korvo::tool::WriteFileBytes(argv[1], image, error)) {
        std::fprintf(stderr, "korvo-make-sample-image: cannot write '%s': %s\n", argv[1],
                     error.c_str());
        return 1;
    }
    return 0;
}
