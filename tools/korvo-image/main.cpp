// korvo-image: scrambles a plain firmware image into the storage form that the program carries,
// turns a stored form back into the image, and checks a stored form as the program would load it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clock_random_fractions.h"
#include "file_bytes.h"
#include "file_resource_loader.h"
#include "image/firmware_image.h"
#include "image/image_digest.h"
#include "image/image_format.h"
#include "state/firmware_version.h"
#include "state/updater_state.h"

namespace {

using korvo::kImageBytes;
using korvo::kScrambledBytes;
using korvo::UpdaterState;

// Runs one of three commands on a firmware image held in an UpdaterState. Scramble reads a plain
// image, checks its size and header, scrambles it, proves the result by unscrambling it, and
// writes it. Unscramble and check both go through LoadStored, which runs LoadImage on the file and
// reports the cause when that fails. An output file is written only after these checks have
// passed. Results go to stdout, failures and warnings to stderr, and main returns the command's
// exit status.
constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage: korvo-image scramble PLAIN OUT     scramble a 131,080-byte image into OUT\n"
    "       korvo-image unscramble STORED OUT  write the image held in a stored form to OUT\n"
    "       korvo-image check STORED           test a stored form as the updater loads it\n"
    "       korvo-image --help\n"
    "\n"
    "PLAIN is a firmware image of exactly 131,080 bytes: the header \"FW\", a free byte, the\n"
    "version (major in the high nibble, minor in the low nibble), a zero byte and a 24-bit\n"
    "number, then 131,072 payload bytes. STORED is its scrambled form of 524,320 bytes, the\n"
    "file resources/firmware.scrambled of the updater; bytes past 524,320 are ignored.\n"
    "Every scramble draws new filler bytes, so two runs give different files that hold the\n"
    "same image. Each command refuses an image whose header the updater would refuse.\n"
    "Exit status: 0 done, 1 bad input (message on stderr), 2 wrong usage.\n";

// Only prints: the caller must still return its own failure value. LoadStored also uses it for a
// warning that does not stop the load.
void Fail(const std::string& message) {
    std::fprintf(stderr, "korvo-image: %s\n", message.c_str());
}

// Pads to two digits, so 10 gives "0x0A": four characters and the terminator, which fit the
// buffer.
std::string Hex(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// to_string promotes the bytes to int, so they print as numbers, not characters: 1 and 8 give
// "1.8".
std::string VersionText(std::uint8_t major, std::uint8_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

// What the updater would refuse in the header of `image`, or nothing when it passes.
std::optional<std::string> HeaderProblem(const std::array<std::uint8_t, kImageBytes>& image) {
    // There is no default label, so a value not listed here would come out as "no problem"; a new
    // HeaderFault needs its own case.
    switch (korvo::CheckImageHeader(image)) {
        case korvo::HeaderFault::Magic:
            return "bad header: the image starts with " + Hex(image[korvo::kMagicOffset]) + " " +
                   Hex(image[korvo::kMagicOffset + 1]) + ", not \"FW\" (0x46 0x57)";
        case korvo::HeaderFault::ZeroByte:
            return "bad header: byte 4 is " + Hex(image[korvo::kZeroByteOffset]) + ", not 0x00";
        case korvo::HeaderFault::None:
            break;
    }
    return std::nullopt;
}

std::string HeaderSummary(const std::array<std::uint8_t, kImageBytes>& image) {
    std::uint32_t number = 0;
    // The number is stored most significant byte first: bytes 0x12, 0x34, 0x56 build up as 0x12,
    // 0x1234, 0x123456.
    for (std::size_t n = 0; n < korvo::kNumberBytes; ++n) {
        number = (number << 8) | image[korvo::kNumberOffset + n];
    }
    // With a 24-bit number the text takes 35 characters and the terminator.
    char text[48];
    std::snprintf(text, sizeof text, "header byte 2 0x%02X, number 0x%06X",
                  image[korvo::kHeaderByte2Offset], static_cast<unsigned>(number));
    return text;
}

// Loads a stored form through the updater's own LoadImage. Returns the state when the image
// loaded; otherwise reports why and returns nothing.
std::unique_ptr<UpdaterState> LoadStored(const std::string& path) {
    korvo::tool::FileResourceLoader loader(path);
    auto state = std::make_unique<UpdaterState>();
    // FileResourceLoader refuses any id but this one, so the state must carry it before LoadImage
    // runs.
    state->ImageResourceId = korvo::kImageResourceId;
    korvo::LoadImage(*state, loader);

    // The order of these tests picks the message. An unread or short file gives no header worth
    // quoting, so both cases are ruled out before UpdateError is explained from the header bytes.
    if (!loader.FileRead()) {
        Fail("cannot read '" + path + "': " + loader.Error());
        return nullptr;
    }
    if (loader.FileBytes() < kScrambledBytes) {
        Fail("'" + path + "' is " + std::to_string(loader.FileBytes()) +
             " bytes; a scrambled image must be at least " + std::to_string(kScrambledBytes) +
             " bytes");
        return nullptr;
    }
    if (state->UpdateError) {
        // The header is checked again on the loaded buffer to name the cause; if it passes there,
        // the message falls back to "load failed".
        Fail("'" + path + "': " + HeaderProblem(state->ImageBuffer).value_or("load failed"));
        return nullptr;
    }
    // Extra bytes do not fail the load: a file of 524,330 bytes warns about 10 ignored bytes and
    // the state is still returned.
    if (loader.FileBytes() > kScrambledBytes) {
        Fail("warning: ignoring the " + std::to_string(loader.FileBytes() - kScrambledBytes) +
             " bytes of '" + path + "' past " + std::to_string(kScrambledBytes));
    }
    return state;
}

// The fingerprint korvo-flash shows and `--expect-sha256` takes: that of the plain image, which
// `sha256sum` gives for a plain image file, whichever form was made.
void PrintSha256(const std::string& path, const UpdaterState& state) {
    // The temporary string from Sha256Hex lives until printf has returned, so its c_str() stays
    // valid for the call.
    std::printf("%s: image SHA-256 %s\n", path.c_str(),
                korvo::Sha256Hex(state.ImageBuffer.data(), state.ImageBuffer.size()).c_str());
}

int Scramble(const std::string& plainPath, const std::string& outPath) {
    // The whole input stays in memory to the end. It is the reference for the comparison below,
    // and it lets outPath name the same file as plainPath.
    const korvo::tool::FileContents plain = korvo::tool::ReadFileBytes(plainPath);
    if (!plain.ok) {
        Fail("cannot read '" + plainPath + "': " + plain.error);
        return kExitBadInput;
    }
    // This must come before the copy, because std::copy checks no bounds: a longer file would run
    // past ImageBuffer, and a shorter one would fill only part of it.
    if (plain.bytes.size() != kImageBytes) {
        Fail("'" + plainPath + "' is " + std::to_string(plain.bytes.size()) +
             " bytes; a plain image must be exactly " + std::to_string(kImageBytes) + " bytes");
        return kExitBadInput;
    }
    auto state = std::make_unique<UpdaterState>();
    std::copy(plain.bytes.begin(), plain.bytes.end(), state->ImageBuffer.begin());
    if (const auto problem = HeaderProblem(state->ImageBuffer)) {
        Fail("'" + plainPath + "': " + *problem);
        return kExitBadInput;
    }

    korvo::tool::ClockRandomFractions random;
    korvo::ScrambleImage(*state, random);

    // Unscramble the result once more before writing it, so a bad stored form never leaves here.
    korvo::UnscrambleImage(*state);
    // Compares with the file's own bytes in `plain`, since ImageBuffer now holds the outcome of
    // the round trip. The size check above makes both ranges equally long.
    if (!std::equal(plain.bytes.begin(), plain.bytes.end(), state->ImageBuffer.begin())) {
        Fail("internal error: the scrambled form does not unscramble to '" + plainPath + "'");
        return kExitBadInput;
    }

    std::string error;
    if (!korvo::tool::WriteFileBytes(outPath, state->ScrambledImage, error)) {
        Fail("cannot write '" + outPath + "': " + error);
        return kExitBadInput;
    }
    // LoadImage has not run on this path, so the version is split from the header byte here: 0x18
    // gives 1.8. The other two commands read ImageMajor and ImageMinor after LoadStored.
    const korvo::FirmwareVersion version =
        korvo::SplitVersionByte(state->ImageBuffer[korvo::kVersionOffset]);
    std::printf("%s: scrambled image version %s, %zu bytes\n", outPath.c_str(),
                VersionText(version.major, version.minor).c_str(), state->ScrambledImage.size());
    PrintSha256(outPath, *state);
    return kExitOk;
}

// Writes ImageBuffer whole, so the output is 131,080 bytes even when the stored file has ignored
// bytes at its end.
int Unscramble(const std::string& storedPath, const std::string& outPath) {
    const auto state = LoadStored(storedPath);
    if (!state) {
        return kExitBadInput;
    }
    std::string error;
    if (!korvo::tool::WriteFileBytes(outPath, state->ImageBuffer, error)) {
        Fail("cannot write '" + outPath + "': " + error);
        return kExitBadInput;
    }
    std::printf("%s: image version %s, %zu bytes\n", outPath.c_str(),
                VersionText(state->ImageMajor, state->ImageMinor).c_str(),
                state->ImageBuffer.size());
    PrintSha256(outPath, *state);
    return kExitOk;
}

// Writes no file; the answer is the printed text and the exit status. An overlong stored file
// still passes with status 0, after the warning.
int Check(const std::string& storedPath) {
    const auto state = LoadStored(storedPath);
    if (!state) {
        return kExitBadInput;
    }
    std::printf("%s: ok, image version %s (%s)\n", storedPath.c_str(),
                VersionText(state->ImageMajor, state->ImageMinor).c_str(),
                HeaderSummary(state->ImageBuffer).c_str());
    PrintSha256(storedPath, *state);
    return kExitOk;
}

// Returns the status so that main can report and return in a single expression.
int UsageError(const std::string& message) {
    Fail(message + " (see korvo-image --help)");
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return UsageError("expected a command: scramble, unscramble or check");
    }
    const std::string_view command = argv[1];
    // argv[0] is the program and argv[1] the command, so "korvo-image check a" has argc 3 and one
    // operand. The test above keeps this count from going negative.
    const int operands = argc - 2;
    // Help is matched before operands are counted, so further arguments after it are ignored.
    if (command == "--help" || command == "-h") {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return kExitOk;
    }
    if (command == "scramble") {
        // The count is tested before argv[2] and argv[3] are read; with fewer operands they could
        // be null or past the end of the array.
        return operands == 2 ? Scramble(argv[2], argv[3])
                             : UsageError("scramble takes two files: PLAIN OUT");
    }
    if (command == "unscramble") {
        return operands == 2 ? Unscramble(argv[2], argv[3])
                             : UsageError("unscramble takes two files: STORED OUT");
    }
    if (command == "check") {
        return operands == 1 ? Check(argv[2]) : UsageError("check takes one file: STORED");
    }
    return UsageError("unknown command '" + std::string(command) + "'");
}
