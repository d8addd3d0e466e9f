// Reading an image file, telling why one is refused, and turning a plain image into the stored
// form so that it is checked and loaded by the updater's own routines.
#include "app/cli/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <system_error>

#include "app/cli/user_files.h"
#include "image/firmware_image.h"
#include "image/image_format.h"
#include "state/updater_state.h"
#include "texts/user_texts.h"

namespace korvo::cli {
namespace {

// Hands the file's stored form to the image load.
class BytesResource : public ResourceLoader {
public:
    explicit BytesResource(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    std::optional<std::vector<std::uint8_t>> LoadResource(std::string_view, int) override {
        return m_bytes;
    }

private:
    const std::vector<std::uint8_t>& m_bytes;
};

// Filler bytes for the stored form of a plain image; any fillers hold the same image.
class FillerSource : public RandomFractions {
public:
    void SeedRandomFromClock() override {}
    float NextRandomFraction() override { return m_fraction(m_engine); }

private:
    std::mt19937 m_engine{0x4B46};
    std::uniform_real_distribution<float> m_fraction{0.0F, 0.999F};
};

std::string Hex(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Why the header of an image the load refused is wrong.
std::string HeaderProblem(const std::array<std::uint8_t, kImageBytes>& image) {
    if (CheckImageHeader(image) == HeaderFault::Magic) {
        return "its header starts with " + Hex(image[kMagicOffset]) + " " +
               Hex(image[kMagicOffset + 1]) + ", not \"FW\"";
    }
    return "byte 4 of its header is " + Hex(image[kZeroByteOffset]) + ", not 0x00";
}

ImageFile Refuse(const std::string& name, std::string_view reason) {
    ImageFile file;
    file.error = name + ": " + std::string(reason);
    return file;
}

}  // namespace

ImageFile CheckScrambledImage(std::vector<std::uint8_t> scrambled, const std::string& name) {
    auto state = std::make_unique<UpdaterState>();
    state->ImageResourceId = kImageResourceId;
    BytesResource resource(scrambled);
    LoadImage(*state, resource);
    if (scrambled.size() != kScrambledBytes) {
        return Refuse(name, "is " + std::to_string(scrambled.size()) + std::string(kWrongLength));
    }
    if (state->UpdateError) {
        return Refuse(name, std::string(kBadHeader) + HeaderProblem(state->ImageBuffer));
    }
    ImageFile file;
    file.ok = true;
    file.scrambled = std::move(scrambled);
    file.major = state->ImageMajor;
    file.minor = state->ImageMinor;
    return file;
}

ImageFile ReadImageFile(const std::string& path) {
    BoundedRead file = ReadRegularFile(path, kScrambledBytes);
    switch (file.status) {
        case ReadStatus::Missing:
            return Refuse(path, kNoSuchFile);
        case ReadStatus::Folder:
            return Refuse(path, kIsAFolder);
        case ReadStatus::NotRegular:
            return Refuse(path, std::string(kIsPrefix) + KindOfFile(file.type) +
                                    std::string(kNotAnImageFile));
        case ReadStatus::TooLong:
            return Refuse(path, std::string(kIsPrefix) + std::to_string(file.size) +
                                    std::string(kWrongLength));
        case ReadStatus::Unreadable:
            return Refuse(path, std::string(kCannotRead) + std::strerror(file.error));
        case ReadStatus::Done:
            break;
    }
    std::vector<std::uint8_t>& bytes = file.bytes;
    const std::size_t total = bytes.size();
    if (total == 0) {
        return Refuse(path, kIsEmpty);
    }
    if (total == kScrambledBytes) {
        return CheckScrambledImage(std::move(bytes), path);
    }
    if (total != kImageBytes) {
        return Refuse(path, "is " + std::to_string(total) + std::string(kWrongLength));
    }
    // A plain image: its stored form, made by the updater's own scrambler, is loaded and checked
    // as the carried one is.
    auto state = std::make_unique<UpdaterState>();
    std::copy(bytes.begin(), bytes.end(), state->ImageBuffer.begin());
    FillerSource fillers;
    ScrambleImage(*state, fillers);
    return CheckScrambledImage({state->ScrambledImage.begin(), state->ScrambledImage.end()}, path);
}

}  // namespace korvo::cli
