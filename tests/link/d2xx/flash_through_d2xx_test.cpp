// A whole update through the D2XX backend and the stand-in library: start-up, device check,
// flash and close, then the stand-in board's flash is compared with the image. Also through the
// Linux driver's shape, a tty path that finds no adapter followed by D2XX.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "flash_through_backend.h"
#include "link/d2xx/d2xx_driver.h"
#include "link/fallback_driver.h"
#if defined(KORVO_HAVE_TTY_DRIVER)
#include "link/linux/fixed_port_finder.h"
#include "link/linux/linux_tty_driver.h"
#endif
#include "standin_library.h"

namespace korvo::testing {
namespace {

void FlashAndCheck(SerialDriver& driver, StandInLibrary& standIn) {
    const PlainImage image = MakePlainImage();
    ASSERT_NO_FATAL_FAILURE(FlashThroughBackend(driver, image));
    ExpectUpdatedFlash(standIn.Flash(), image);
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

INSTANTIATE_TEST_SUITE_P(Handles, FlashThroughD2xx, ::testing::Values("", "high-handles"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "RealPointers" : "Above4GiB");
                         });

#if defined(KORVO_HAVE_TTY_DRIVER)
TEST(FlashThroughTtyThenD2xx, NoTtyAdapterSoTheLibrarysAdapterIsFlashed) {
    StandInLibrary standIn;
    ASSERT_TRUE(standIn.loaded());
    ASSERT_TRUE(standIn.Configure(""));
    bool madeSecond = false;
    FallbackDriver driver(std::make_unique<LinuxTtyDriver>(std::make_unique<FixedPortFinder>(
                              std::map<std::string, std::string, std::less<>>{})),
                          [&]() -> std::unique_ptr<SerialDriver> {
                              madeSecond = true;
                              return D2xxDriver::Load(KORVO_D2XX_STANDIN);
                          });
    FlashAndCheck(driver, standIn);
    EXPECT_TRUE(madeSecond);
}
#endif

}  // namespace
}  // namespace korvo::testing
