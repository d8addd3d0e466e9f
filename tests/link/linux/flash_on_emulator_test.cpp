// A whole update through the Linux tty driver against the board emulator program in another
// process: start-up, device check, flash and close, then the emulator's flash is compared with
// the image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "emulator_process.h"
#include "flash_through_backend.h"
#include "link/linux/fixed_port_finder.h"
#include "link/linux/linux_tty_driver.h"

namespace korvo::testing {
namespace {

TEST(FlashOnEmulator, WritesImageBlocksZeroToSixtyTwoThroughTheKernelsTerminalLayer) {
    const std::filesystem::path flashFile = std::filesystem::temp_directory_path() /
                                            ("korvo-flash-" + std::to_string(::getpid()) + ".bin");
    test::EmulatorProcess board;
    ASSERT_TRUE(
        board.Start(KORVO_BOARD_EMULATOR, {"--exit-on-close", "--flash-out", flashFile.string()}));

    LinuxTtyDriver driver(
        std::make_unique<FixedPortFinder>(std::map<std::string, std::string, std::less<>>{
            {"Fendral Serial Link", board.portPath()}}));
    const PlainImage image = MakePlainImage();
    ASSERT_NO_FATAL_FAILURE(FlashThroughBackend(driver, image));

    ASSERT_EQ(board.WaitForExit(std::chrono::seconds(10)), 0) << "the emulator ends on close";
    std::ifstream in(flashFile, std::ios::binary);
    const std::vector<std::uint8_t> flash{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    std::filesystem::remove(flashFile);
    ExpectUpdatedFlash(flash, image);
}

}  // namespace
}  // namespace korvo::testing
