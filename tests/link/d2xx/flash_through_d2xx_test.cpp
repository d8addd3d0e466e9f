// A whole update through the D2XX backend and the stand-in library: start-up, device check,
// flash and close, then the stand-in board's flash is compared with the image. Also through the
// Linux driver's shape, a tty path that finds no adapter followed by D2XX.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/updater_controller.h"
#include "fake_window.h"
#include "link/d2xx/d2xx_driver.h"
#include "link/fallback_driver.h"
#if defined(KORVO_HAVE_TTY_DRIVER)
#include "link/linux/fixed_port_finder.h"
#include "link/linux/linux_tty_driver.h"
#endif
#include "sample_image.h"
#include "standin_library.h"
#include "state/updater_state.h"

namespace korvo::testing {
namespace {

// Plays a user's session through the window and then looks at the board. The ASSERTs stop at the
// first step that fails, because each click relies on the state the one before it left.
void FlashAndCheck(UsbSerialDriver& driver, StandInLibrary& standIn) {
    auto state = std::make_unique<UpdaterState>();
    FakeWindow window;
    const PlainImage image = MakePlainImage();
    // Has to be in place before the controller starts. `image` stays in plain form for the
    // comparison at the end.
    window.imageResource = Scrambled(image);
    UpdaterController logic(*state, window, driver);
    window.SetEventSink(&logic);

    logic.Start();
    ASSERT_TRUE(window.shown) << window.Transcript();
    window.Click(Button::FindDevice);
    ASSERT_EQ(window.statusText, "Firmware: v1. 7  -  Upgrading to: v1. 8") << window.Transcript();
    window.Click(Button::FlashDevice);
    ASSERT_EQ(window.statusText, "Flash Complete!") << window.Transcript();
    window.RequestClose();
    ASSERT_FALSE(window.loaded);
    EXPECT_TRUE(window.boxes.empty());

    const std::vector<std::uint8_t> flash = standIn.Flash();
    ASSERT_EQ(flash.size(), 131'072U);
    // 63 blocks of 1,024 bytes make 64,512 bytes, just under half of the 131,072 in the flash.
    const std::size_t flashed = 63 * kBlockBytes;
    // The data for device address 0 starts at offset 8 of the image; the 8 bytes before it are not
    // part of what is compared.
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + flashed, image.begin() + 8))
        << "blocks 0 to 62 at device addresses 0 to 63,488";
    // Covers the flash from 64,512 to its end, so a write past the last block shows up as well.
    EXPECT_TRUE(std::all_of(flash.begin() + flashed, flash.end(), [](std::uint8_t b) {
        return b == 0xFF;
    })) << "block 63 is never sent";
    EXPECT_EQ(standIn.ForeignHandleCalls(), 0);
}

class FlashThroughD2xx : public ::testing::TestWithParam<const char*> {};

TEST_P(FlashThroughD2xx, WritesImageBlocksZeroToSixtyTwo) {
    StandInLibrary standIn;
    ASSERT_TRUE(standIn.loaded());
    ASSERT_TRUE(standIn.Configure(GetParam()));
    auto driver = D2xxDriver::Load(KORVO_D2XX_STANDIN);
    ASSERT_TRUE(driver->loaded());
    FlashAndCheck(*driver, standIn);
}

// The second run repeats the update with pointers that do not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(Handles, FlashThroughD2xx, ::testing::Values("", "high-handles"),
                         [](const auto& info) {
                             // The parameters cannot serve as test names, one being empty and the
                             // other holding a hyphen, so the index picks the name.
                             return std::string(info.index == 0 ? "RealPointers" : "Above4GiB");
                         });

#if defined(KORVO_HAVE_TTY_DRIVER)
// The empty map leaves the finder without a port, so the tty driver has no adapter to open.
TEST(FlashThroughTtyThenD2xx, NoTtyAdapterSoTheLibrarysAdapterIsFlashed) {
    StandInLibrary standIn;
    ASSERT_TRUE(standIn.loaded());
    ASSERT_TRUE(standIn.Configure(""));
    // Captured by reference below, so it is declared before the driver that keeps the lambda.
    bool madeSecond = false;
    FallbackDriver driver(std::make_unique<LinuxTtyDriver>(std::make_unique<FixedPortFinder>(
                              std::map<std::string, std::string, std::less<>>{})),
                          [&]() -> std::unique_ptr<UsbSerialDriver> {
                              // Shows that the second driver was really made, and so that the
                              // flash did not come about by way of the tty driver.
                              madeSecond = true;
                              return D2xxDriver::Load(KORVO_D2XX_STANDIN);
                          });
    FlashAndCheck(driver, standIn);
    EXPECT_TRUE(madeSecond);
}
#endif

}  // namespace
}  // namespace korvo::testing
