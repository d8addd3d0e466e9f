// The whole update through the real window on the emulated board (virtual time): Find Device,
// Flash Device and Ok!, with each state's labels and buttons as the user sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box_catcher.h"
#include "qt_app_rig.h"

namespace korvo::testing {
namespace {

// A snapshot of what the user can see, compared field by field with the expected one at each
// state.
struct Look {
    std::string deviceName;
    std::string status;
    std::vector<bool> shown;  // Find Device, Flash Device, Abort Flash, Ok!
    bool progressShown;
};

Look LookOf(MainWindow& window) {
    Look look{window.deviceName()->text().toStdString(),
              window.statusText()->text().toStdString(),
              {},
              window.progressBar()->isVisible()};
    // This order fixes the meaning of the positions in shown: {true, false, false, false} is Find
    // Device alone. Changing it means changing every expected Look.
    for (const Button button :
         {Button::FindDevice, Button::FlashDevice, Button::AbortFlash, Button::Ok}) {
        look.shown.push_back(window.button(button)->isVisible());
    }
    return look;
}

// EXPECT lets one call report all differing fields, and the state name tells which call failed.
void ExpectLook(MainWindow& window, const Look& expected, const char* state) {
    const Look look = LookOf(window);
    EXPECT_EQ(look.deviceName, expected.deviceName) << state;
    EXPECT_EQ(look.status, expected.status) << state;
    EXPECT_EQ(look.shown, expected.shown) << state;
    EXPECT_EQ(look.progressShown, expected.progressShown) << state;
}

TEST(WholeUpdate, FindFlashAndOkMoveTheWindowThroughItsStates) {
    QtAppRig app;
    EmulatedBoard& board = app.board;
    BoxCatcher catcher(&app.services, &app.toolkit);

    app.controller.Start();
    ASSERT_TRUE(app.services.loaded());
    MainWindow& window = *app.window();
    ExpectLook(window, {"", "", {true, false, false, false}, false}, "first");

    window.button(Button::FindDevice)->click();
    ExpectLook(
        window,
        {"Korvo", "Firmware: v1. 7  -  Upgrading to: v1. 8", {false, true, true, false}, false},
        "ready");

    // Minus one means not sampled yet. Progress values start at zero, so the hook can also use it
    // to take only the first matching call.
    int progressAtBlock30 = -1;
    // The click on Flash Device returns only when the flash is over, so a hook on the driver calls
    // is the way to look at the window in between.
    board.beforeCall = [&](DriverCall call, int) {
        if (call == DriverCall::Purge && board.loader().writtenAddresses().size() == 30 &&
            progressAtBlock30 < 0) {
            progressAtBlock30 = window.progressBar()->value();
            ExpectLook(window, {"Korvo", "Flashing device...", {false, false, false, false}, true},
                       "flashing");
        }
    };
    window.button(Button::FlashDevice)->click();
    // The hook refers to local variables that are destroyed before app is, so it must not stay
    // installed for driver calls made during clean-up.
    board.beforeCall = nullptr;
    // The loader already lists 30 addresses at that moment, while the bar counts the 29 blocks
    // before the current one.
    EXPECT_EQ(progressAtBlock30, 29) << "block 30 of the main pass is under way";
    EXPECT_EQ(window.progressBar()->maximum(), 63);
    ExpectLook(window, {"Korvo", "Flash Complete!", {false, false, false, true}, false},
               "complete");

    window.button(Button::Ok)->click();
    ExpectLook(window, {"", "", {true, false, false, false}, false}, "first again");
    EXPECT_TRUE(catcher.boxes().empty());
}

TEST(WholeUpdate, CloseBoxDuringTheFlashClosesTheWindowOnceTheFlashHasEnded) {
    QtAppRig app;
    EmulatedBoard& board = app.board;
    BoxCatcher catcher(&app.services, &app.toolkit);
    app.controller.Start();
    ASSERT_TRUE(app.services.loaded());
    MainWindow& window = *app.window();
    window.button(Button::FindDevice)->click();

    // Starts as true so that the check below passes only if close() really ran and was refused.
    bool closedMidFlash = true;
    bool asked = false;
    board.beforeCall = [&](DriverCall call, int) {
        // asked limits this to one close request, since several purges may come while the count
        // stands at 30.
        if (call == DriverCall::Purge && board.loader().writtenAddresses().size() == 30 && !asked) {
            asked = true;
            // close() returns false when the window ignores the close event. The request must then
            // be remembered and carried out after the last of the 63 blocks, which the checks
            // after the click confirm.
            closedMidFlash = window.close();
        }
    };
    window.button(Button::FlashDevice)->click();
    board.beforeCall = nullptr;

    ASSERT_TRUE(asked);
    EXPECT_FALSE(closedMidFlash) << "the close box cut the flash off";
    EXPECT_EQ(board.loader().writtenAddresses().size(), 63U) << "every block was written";
    EXPECT_FALSE(app.services.loaded()) << "the close was forgotten";
    EXPECT_FALSE(board.isOpen());
    EXPECT_TRUE(catcher.boxes().empty());
}

}  // namespace
}  // namespace korvo::testing
