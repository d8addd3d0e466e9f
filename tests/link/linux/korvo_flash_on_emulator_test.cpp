// korvo-flash through the Linux tty driver against the board emulator program in another
// process: each command a run of its own on the same board, as a user runs them one after the
// other, and the outcomes when the adapter or the board is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "app/cli/korvo_flash.h"
#include "emulator_process.h"
#include "image/image_digest.h"
#include "link/linux/fixed_port_finder.h"
#include "link/linux/linux_tty_driver.h"
#include "sample_image.h"

namespace korvo::testing {
namespace {

// Runs the command-line tool inside the test process, each time with a new driver, new output
// streams and a new interrupt flag, and gathers the exit code and both outputs for comparison.
// What lasts from one run to the next is the emulator process with its flash, and the files in a
// folder made afresh for each test. The steps of the long test therefore depend on their order:
// the restore, for one, needs the file that the backup wrote.
struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

// korvo-flash over a fresh tty driver whose adapter "Fendral Serial Link" is at `port`.
CliRun KorvoFlash(const std::string& port, const std::vector<std::string>& args,
                  const std::vector<std::uint8_t>& carried) {
    LinuxTtyDriver driver(std::make_unique<FixedPortFinder>(
        std::map<std::string, std::string, std::less<>>{{"Fendral Serial Link", port}}));
    std::ostringstream out;
    std::ostringstream err;
    std::atomic<bool> interrupt{false};
    cli::RunSettings settings;
    settings.carriedImage = carried;
    // The settings hold the flag's address, so the flag must outlive the run; nothing sets it
    // here.
    settings.interrupt = &interrupt;
    const int code = cli::RunKorvoFlash(args, driver, out, err, settings);
    return {code, out.str(), err.str()};
}

// A file that cannot be opened gives an empty vector, so callers check the size before they
// compare contents.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KorvoFlashOnEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("korvo-flash-on-emulator-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left behind.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    const PlainImage image = MakePlainImage();
    // Built from `image`, so it must stay declared after it: members are initialised in
    // declaration order.
    const std::vector<std::uint8_t> carried = Scrambled(image);
};

TEST_F(KorvoFlashOnEmulator, InfoWriteVerifyBackupAndRestoreOneAfterTheOther) {
    const auto flashFile = folder / "flash.bin";
    const auto backup = (folder / "backup.bin").string();
    test::EmulatorProcess board;
    ASSERT_TRUE(board.Start(KORVO_BOARD_EMULATOR, {"--flash-out", flashFile.string()}));

    struct Step {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // expected stdout, when not empty
    };
    const std::vector<Step> steps{
        {{"info"},
         0,
         "board 1.7\nimage 1.8\nimage SHA-256 " + Sha256Hex(image.data(), image.size()) + "\n"},
        {{"verify"}, 6, ""},  // the emulator's flash starts erased
        {{"write"}, 0, ""},
        {{"verify"}, 0, ""},
        {{"backup", backup}, 0, ""},
        {{"restore", backup}, 0, ""},
        {{"verify", "--image", backup}, 0, ""},
    };
    // Each step opens and closes the port anew. The board was started without --exit-on-close, so
    // it and its flash outlast the runs.
    for (const Step& step : steps) {
        const CliRun run = KorvoFlash(board.portPath(), step.args, carried);
        EXPECT_EQ(run.exitCode, step.exitCode) << step.args[0] << ": " << run.err;
        if (!step.out.empty()) {
            EXPECT_EQ(run.out, step.out) << step.args[0];
        }
    }
    // The board must have ended before its flash file is read.
    ASSERT_EQ(board.Stop(), 0);

    const auto flash = ReadAll(flashFile);
    ASSERT_EQ(flash.size(), 131'072U);
    const std::size_t flashed = 63 * kBlockBytes;
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + flashed, image.begin() + 8));
    const auto saved = ReadAll(backup);
    ASSERT_EQ(saved.size(), kImageBytes);
    // The backup puts 8 bytes ahead of the flash contents. The 0x17 among them matches the board's
    // 1.7, not the image's 1.8, so only the bytes from offset 8 on are compared with the image.
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.begin() + 8),
              (std::vector<std::uint8_t>{'F', 'W', 0, 0x17, 0, 0, 0, 0}));
    EXPECT_TRUE(std::equal(saved.begin() + 8, saved.begin() + 8 + flashed, image.begin() + 8));
}

TEST_F(KorvoFlashOnEmulator, NoAdapterAndASilentBoardGiveTheirExitCodes) {
    const CliRun missing = KorvoFlash((folder / "no-such-tty").string(), {"write"}, carried);
    EXPECT_EQ(missing.exitCode, 3) << missing.err;
    EXPECT_NE(missing.err.find("Serial Link interface not found!"), std::string::npos);

    test::EmulatorProcess board;
    ASSERT_TRUE(board.Start(KORVO_BOARD_EMULATOR, {"--silent"}));
    // Here the port opens but nothing answers, which gives exit code 4 instead of the 3 for a
    // missing adapter.
    const CliRun silent = KorvoFlash(board.portPath(), {"write", "--json"}, carried);
    EXPECT_EQ(silent.exitCode, 4) << silent.err;
    EXPECT_NE(silent.err.find("Korvo not in update mode! "), std::string::npos) << silent.err;
}

}  // namespace
}  // namespace korvo::testing
