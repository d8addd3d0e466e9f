// korvo-flash run in process on the emulated board (virtual time): its output streams, the
// Ctrl-C flag, a folder of its own for files, and the carried image of version 1.8.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/korvo_flash.h"
#include "board/emulated_board.h"
#include "sample_image.h"

namespace korvo::testing {

// A plain image with a payload unlike MakePlainImage's: firmware a board held before.
inline PlainImage MakeOtherImage(std::uint8_t version) {
    PlainImage image = MakePlainImage(version);
    for (std::size_t i = 8; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>((i * 13 + 5) ^ (i >> 11));
    }
    return image;
}

// A plain image as a file holds it.
inline std::vector<std::uint8_t> Bytes(const PlainImage& image) {
    return {image.begin(), image.end()};
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct FlashRig {
    EmulatedBoard board;
    PlainImage image = MakePlainImage();  // what the program carries, version 1.8
    std::vector<std::uint8_t> carried = Scrambled(image);
    std::atomic<bool> interrupt{false};
    std::atomic<int> interruptCount{0};     // stopping signals come so far
    std::atomic<int> interruptExitCode{0};  // the first one's exit code; 0: Ctrl-C's
    std::ostringstream out;
    std::ostringstream err;
    std::filesystem::path folder;
    PortDiagnosis diagnose;     // why the adapter would not open; null: the system shows nothing
    std::string defaultRecord;  // where rows go when no option says; empty: no record
    std::string stationRecord;  // the station's own record, which keeps a shared record's rows

    FlashRig() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        folder = std::filesystem::temp_directory_path() / ("korvo-flash-test-" + name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~FlashRig() { std::filesystem::remove_all(folder); }

    // Runs korvo-flash with `args`; the output of this run only is in `out` and `err`.
    int Run(const std::vector<std::string>& args) {
        out.str("");
        err.str("");
        cli::RunSettings settings;
        settings.carriedImage = carried;
        settings.interrupt = &interrupt;
        settings.interruptCount = &interruptCount;
        settings.interruptExitCode = &interruptExitCode;
        settings.diagnose = diagnose;
        settings.defaultRecord = defaultRecord;
        settings.stationRecord = stationRecord;
        return cli::RunKorvoFlash(args, board, out, err, settings);
    }

    std::string File(const std::string& name) const { return (folder / name).string(); }

    // Puts a plain image's blocks 0 to 62 into the board's flash.
    void LoadBoard(const PlainImage& plain) {
        std::copy(plain.begin() + 8, plain.begin() + 8 + 63 * 2048, board.loader().flash().begin());
    }
    // True when the board's blocks 0 to 62 hold the plain image's.
    bool BoardHolds(const PlainImage& plain) const {
        return std::equal(plain.begin() + 8, plain.begin() + 8 + 63 * 2048,
                          board.loader().flash().begin());
    }

    // Every line of `out` as JSON; a line that does not parse fails the test.
    std::vector<nlohmann::json> JsonLines() const {
        std::vector<nlohmann::json> lines;
        std::istringstream stream(out.str());
        for (std::string line; std::getline(stream, line);) {
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
            lines.push_back(std::move(parsed));
        }
        return lines;
    }

    // The bytes of every FT_Write that reached the board starting with "WF".
    int BlockWritesSent() const {
        int count = 0;
        for (const auto& record : board.transcript()) {
            if (record.call == DriverCall::Write && record.bytes.size() >= 2 &&
                record.bytes[0] == 'W' && record.bytes[1] == 'F') {
                ++count;
            }
        }
        return count;
    }
};

}  // namespace korvo::testing
