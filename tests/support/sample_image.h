// Firmware images for tests: a plain image whose every 2048-byte block is different, and its
// scrambled storage form made by the program's own scrambler.
#pragma once

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "image/firmware_image.h"
#include "runtime/resources_and_random.h"
#include "state/updater_state.h"

namespace korvo::testing {

using PlainImage = std::array<std::uint8_t, kImageBytes>;

// "FW", version byte `version`, and a payload where block k's bytes mix k and the offset.
inline PlainImage MakePlainImage(std::uint8_t version = 0x18) {
    PlainImage image{};
    image[0] = 'F';
    image[1] = 'W';
    image[2] = 0x01;
    image[3] = version;
    image[4] = 0;
    for (std::size_t i = 8; i < image.size(); ++i) {
        const std::size_t block = (i - 8) / kBlockBytes;
        image[i] = static_cast<std::uint8_t>(block * 31 + (i - 8) * 7 + ((i - 8) >> 9));
    }
    return image;
}

// The same image with the loader's command pairs "GI", "WF" and "RF" written into every block at
// places that vary from block to block, so that a loader handed image bytes while idle meets them;
// each "WF" is followed by a boot block address.
inline PlainImage MakeCommandPairsImage(std::uint8_t version = 0x18) {
    PlainImage image = MakePlainImage(version);
    constexpr std::array<std::array<std::uint8_t, 2>, 3> kPairs{
        {{'G', 'I'}, {'W', 'F'}, {'R', 'F'}}};
    for (std::size_t block = 0; block < kImagePayloadBytes / kBlockBytes; ++block) {
        const std::size_t start = kImageHeaderBytes + block * kBlockBytes;
        for (std::size_t at = block % 29; at + 1 < kBlockBytes; at += 37 + block % 11) {
            const auto& pair = kPairs[(at + block) % kPairs.size()];
            image[start + at] = pair[0];
            image[start + at + 1] = pair[1];
            if (pair[0] == 'W' && at + 3 < kBlockBytes) {
                // A write's address as firmware may hold it: into the boot block.
                image[start + at + 2] = 0x00;
                image[start + at + 3] = 0x00;
            }
        }
    }
    return image;
}

// The scrambler's fillers for tests: a fixed sequence, the same on every run.
class SeededFractions : public RandomFractions {
public:
    void SeedRandomFromClock() override { m_engine.seed(kSeed); }
    float NextRandomFraction() override {
        return std::uniform_real_distribution<float>(0.0F, 0.99999F)(m_engine);
    }

private:
    static constexpr std::uint32_t kSeed = 12345;
    std::mt19937 m_engine{kSeed};
};

inline std::vector<std::uint8_t> Scrambled(const PlainImage& image) {
    auto state = std::make_unique<UpdaterState>();
    state->ImageBuffer = image;
    SeededFractions random;
    ScrambleImage(*state, random);
    return {state->ScrambledImage.begin(), state->ScrambledImage.end()};
}

}  // namespace korvo::testing
