// A whole update through one of the driver backends, as a user makes it (start-up, "Find Device",
// "Flash Device", close), and the check of the board's flash afterwards. The backends' tests each
// supply their driver and read back their own board's flash.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/updater_controller.h"
#include "fake_window.h"
#include "link/adapter_list.h"
#include "link/serial_driver.h"
#include "link/serial_link.h"
#include "sample_image.h"
#include "state/updater_state.h"

namespace korvo::testing {

// Runs the update of `image` through `driver` on a fake window and closes the window; fails the
// test at the first step that does not end as it should (callers wrap it in
// ASSERT_NO_FATAL_FAILURE). With a `target`, the link to that adapter is opened first, and
// start-up works on it instead of opening one by description.
inline void FlashThroughBackend(SerialDriver& driver, const PlainImage& image,
                                const std::optional<LinkTarget>& target = std::nullopt) {
    auto state = std::make_unique<UpdaterState>();
    FakeWindow window;
    window.imageResource = Scrambled(image);
    if (target) {
        SerialLink link(*state, driver, window);
        link.SetTarget(target);
        link.OpenLink();
        ASSERT_TRUE(state->LinkStatus.ok()) << target->value;
        ASSERT_NE(state->LinkHandle, 0U);
    }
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
    EXPECT_TRUE(window.boxes.empty()) << window.Transcript();
}

// The board's whole flash after the update of `image`: image blocks 0 to 62 at device addresses
// 0 to 63,488, and block 63's place still erased.
inline void ExpectUpdatedFlash(const std::vector<std::uint8_t>& flash, const PlainImage& image) {
    ASSERT_EQ(flash.size(), kFlashBytes);
    const std::size_t flashed = 63 * kBlockBytes;
    EXPECT_TRUE(
        std::equal(flash.begin(), flash.begin() + flashed, image.begin() + kImageHeaderBytes))
        << "blocks 0 to 62 at device addresses 0 to 63,488";
    EXPECT_TRUE(std::all_of(flash.begin() + flashed, flash.end(), [](std::uint8_t b) {
        return b == kErasedByte;
    })) << "block 63 is never sent";
}

}  // namespace korvo::testing
