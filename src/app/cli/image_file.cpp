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
#include "texts/fill_in.h"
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

// Why the header of an image the load refused is wrong, naming the file.
std::string HeaderProblem(const std::array<std::uint8_t, kImageBytes>& image,
                          const std::string& name) {
    if (CheckImageHeader(image) == HeaderFault::Magic) {
        return FillIn(kBadMagic, {{"path", name},
                                  {"first", Hex(image[kMagicOffset])},
                                  {"second", Hex(image[kMagicOffset + 1])}});
    }
    return FillIn(kBadZeroByte, {{"path", name}, {"byte", Hex(image[kZeroByteOffset])}});
}

// A refusal: `text` names the file where {path} stands.
ImageFile Refuse(const std::string& name, std::string_view text, TextValue more = {}) {
    ImageFile file;
    file.error = FillIn(text, {{"path", name}, more});
    return file;
}

ImageFile WrongLength(const std::string& name, std::uint64_t size) {
    const std::string bytes = std::to_string(size);
    return Refuse(name, kWrongLength, {"size", bytes});
}

}  // namespace

ImageFile CheckScrambledImage(std::vector<std::uint8_t> scrambled, const std::string& name) {
    auto state = std::make_unique<UpdaterState>();
    state->ImageResourceId = kImageResourceId;
    BytesResource resource(scrambled);
    LoadImage(*state, resource);
    if (scrambled.size() != kScrambledBytes) {
        return WrongLength(name, scrambled.size());
    }
    if (state->UpdateError) {
        ImageFile file;
        file.error = HeaderProblem(state->ImageBuffer, name);
        return file;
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
            return Refuse(path, kNotAnImageFile, {"kind", KindOfFile(file.type)});
        case ReadStatus::TooLong:
            return WrongLength(path, file.size);
        case ReadStatus::Unreadable:
            return Refuse(path, kCannotRead, {"reason", std::strerror(file.error)});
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
        return WrongLength(path, total);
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
