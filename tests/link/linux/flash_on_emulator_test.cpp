// A whole update through the Linux tty driver against the board emulator program in another
// process: start-up, device check, flash and close, then the emulator's flash is compared with
// the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "app/updater_controller.h"
#include "emulator_process.h"
#include "fake_window.h"
#include "link/linux/fixed_port_finder.h"
#include "link/linux/linux_tty_driver.h"
#include "sample_image.h"

namespace korvo::testing {
namespace {

// Runs the updater's controller with a fake window through start, find, flash and close, checking
// the status text after each click so that a failure stops at the step that caused it. The
// emulator has to end before its flash file is read, which is why the test waits for its exit
// after closing the window.
TEST(FlashOnEmulator, WritesImageBlocksZeroToSixtyTwoThroughTheKernelsTerminalLayer) {
    const std::filesystem::path flashFile = std::filesystem::temp_directory_path() /
                                            ("korvo-flash-" + std::to_string(::getpid()) + ".bin");
    test::EmulatorProcess board;
    ASSERT_TRUE(
        board.Start(KORVO_BOARD_EMULATOR, {"--exit-on-close", "--flash-out", flashFile.string()}));

    LinuxTtyDriver driver(
        std::make_unique<FixedPortFinder>(std::map<std::string, std::string, std::less<>>{
            {"Fendral Serial Link", board.portPath()}}));
    auto state = std::make_unique<UpdaterState>();
    FakeWindow window;
    const PlainImage image = MakePlainImage();
    // The window supplies the scrambled form, while the plain image is kept for the comparison at
    // the end.
    window.imageResource = Scrambled(image);
    UpdaterController logic(*state, window, driver);
    // The controller got the window in its constructor; the window learns of the controller here,
    // before the first click.
    window.SetEventSink(&logic);

    logic.Start();
    ASSERT_TRUE(window.shown) << window.Transcript();
    window.Click(Button::FindDevice);
    ASSERT_EQ(window.statusText, "Firmware: v1. 7  -  Upgrading to: v1. 8") << window.Transcript();
    window.Click(Button::FlashDevice);
    ASSERT_EQ(window.statusText, "Flash Complete!") << window.Transcript();
    window.RequestClose();
    ASSERT_FALSE(window.loaded);

    ASSERT_EQ(board.WaitForExit(std::chrono::seconds(10)), 0) << "the emulator ends on close";
    std::ifstream in(flashFile, std::ios::binary);
    const std::vector<std::uint8_t> flash{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    std::filesystem::remove(flashFile);
    ASSERT_EQ(flash.size(), 131'072U);
    // 63 blocks of 2,048 bytes are 129,024, which leaves the last 2,048 of the 131,072 bytes
    // erased. The image's first 8 bytes are not flashed, so flash offset 0 holds image byte 8.
    const std::size_t flashed = 63 * kBlockBytes;
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + flashed, image.begin() + 8))
        << "blocks 0 to 62 at device addresses 0 to 63,488";
    EXPECT_TRUE(std::all_of(flash.begin() + flashed, flash.end(), [](std::uint8_t b) {
        return b == 0xFF;
    })) << "block 63 is never sent";
}

}  // namespace
}  // namespace korvo::testing
