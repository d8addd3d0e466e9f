// The button dispatch and closing: each button's way between the window states, the close
// request in every state, and what arrives through the event pump while an operation runs:
// ignored clicks and a close that waits for the operation's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app_rig.h"

namespace korvo::testing {
namespace {

using korvo::testing::PrintTo;

TEST(Dispatch, AbortFlashReturnsToTheFirstStateWithoutTouchingTheLink) {
    AppRig app;
    app.StartAndFind();
    const std::size_t driverCalls = app.board.transcript().size();
    app.window.Click(Button::AbortFlash);
    EXPECT_TRUE(app.window.ShowsOnly({Button::FindDevice}));
    EXPECT_EQ(app.window.statusText, "");
    EXPECT_EQ(app.window.deviceName, "");
    EXPECT_EQ(app.board.transcript().size(), driverCalls);
}

TEST(Dispatch, OkAfterACompleteFlashEmptiesTheDeviceName) {
    AppRig app;
    app.StartAndFind();
    app.window.Click(Button::FlashDevice);
    ASSERT_EQ(app.window.deviceName, "Korvo");
    app.window.Click(Button::Ok);
    EXPECT_TRUE(app.window.ShowsOnly({Button::FindDevice}));
    EXPECT_FALSE(app.window.progressShown);
    EXPECT_EQ(app.window.statusText, "");
    EXPECT_EQ(app.window.deviceName, "");
    app.window.Click(Button::FindDevice);  // and the user can start again
    EXPECT_TRUE(app.window.ShowsOnly({Button::FlashDevice, Button::AbortFlash}))
        << app.window.Transcript();
}

TEST(Dispatch, UnknownButtonOnlyClearsTheErrorFlag) {
    AppRig app;
    app.logic.Start();
    app.state.UpdateError = true;
    const std::size_t calls = app.window.calls.size();
    app.logic.Clicked(static_cast<Button>(7));
    EXPECT_FALSE(app.state.UpdateError);
    EXPECT_EQ(app.window.calls.size(), calls);
}

struct CloseCase {
    std::string name;
    std::function<void(AppRig&)> reachState;
};

class CloseInAState : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseInAState, UnloadsAndClosesTheLink) {
    AppRig app;
    GetParam().reachState(app);
    app.window.RequestClose();
    EXPECT_FALSE(app.window.loaded) << app.window.Transcript();
    EXPECT_EQ(app.state.LinkHandle, 0U);
    EXPECT_EQ(app.CallsOf(DriverCall::Close).size(), 1U);
    EXPECT_FALSE(app.board.isOpen());
}

INSTANTIATE_TEST_SUITE_P(States, CloseInAState,
                         ::testing::Values(CloseCase{"First", [](AppRig& a) { a.logic.Start(); }},
                                           CloseCase{"Ready", [](AppRig& a) { a.StartAndFind(); }},
                                           CloseCase{"Complete",
                                                     [](AppRig& a) {
                                                         a.StartAndFind();
                                                         a.window.Click(Button::FlashDevice);
                                                     }},
                                           CloseCase{"AfterAFailedFlash",
                                                     [](AppRig& a) {
                                                         a.StartAndFind();
                                                         for (int i = 1; i <= 50; ++i) {
                                                             a.board.EditAnswer('W', i,
                                                                                [](auto& answer) {
                                                                                    answer.clear();
                                                                                });
                                                         }
                                                         a.window.Click(Button::FlashDevice);
                                                     }}),
                         [](const auto& info) { return info.param.name; });

// Events delivered by the event pump while the check or the flash runs. A further "Find Device"
// click is ignored. A close request is refused while the operation runs, so the board is never
// cut off mid-write, and carried out once it has ended, after its message box if it shows one.
struct DuringCase {
    std::string name;
    Button button;       // the operation's button
    int pumpsAfter;      // which pump after the click delivers the event
    bool closeRequest;   // otherwise a click on "Find Device"
    bool flashFails;     // every write of the first block goes unanswered
    std::string status;  // what the operation's end leaves on the status line
};

class EventsDuringAnOperation : public ::testing::TestWithParam<DuringCase> {};

TEST_P(EventsDuringAnOperation, WaitForItsEnd) {
    const DuringCase& c = GetParam();
    AppRig app;
    app.logic.Start();
    if (c.button == Button::FlashDevice) {
        app.window.Click(Button::FindDevice);
    }
    if (c.flashFails) {
        for (int i = 1; i <= 50; ++i) {
            app.board.EditAnswer('W', i, [](auto& answer) { answer.clear(); });
        }
    }
    const int pump = app.window.pumps + c.pumpsAfter;
    if (c.closeRequest) {
        app.window.CloseAtPump(pump);
    } else {
        app.window.ClickAtPump(pump, Button::FindDevice);
    }
    app.window.Click(c.button);

    EXPECT_EQ(app.window.statusText, c.status) << app.window.Transcript();
    EXPECT_EQ(app.window.boxes.size(), c.flashFails ? 1U : 0U) << app.window.Transcript();
    EXPECT_EQ(app.CommandsStartingWith("GI").size(), 2U) << "one at start-up, one check";
    EXPECT_TRUE(app.window.violations.empty()) << app.window.Transcript();
    if (c.closeRequest) {
        const auto& calls = app.window.calls;
        EXPECT_NE(std::find(calls.begin(), calls.end(), "Close refused"), calls.end())
            << "the close request never arrived";
        EXPECT_EQ(calls.back(), "Unload") << "the held-back close comes last\n"
                                          << app.window.Transcript();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Unload"), 1);
        EXPECT_FALSE(app.window.loaded);
        EXPECT_FALSE(app.board.isOpen());
        EXPECT_EQ(app.CallsOf(DriverCall::Close).size(), 1U);
    } else {
        EXPECT_TRUE(app.window.loaded);
        EXPECT_TRUE(app.board.isOpen());
        app.window.RequestClose();  // once the operation is over, closing works at once
        EXPECT_FALSE(app.window.loaded);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventsDuringAnOperation,
    ::testing::Values(
        DuringCase{"CloseDuringCheck", Button::FindDevice, 1, true, false,
                   "Firmware: v1. 7  -  Upgrading to: v1. 8"},
        DuringCase{"ClickDuringCheck", Button::FindDevice, 2, false, false,
                   "Firmware: v1. 7  -  Upgrading to: v1. 8"},
        DuringCase{"CloseDuringFlash", Button::FlashDevice, 150, true, false, "Flash Complete!"},
        // Five pumps a block: the flash sequence's own and four in the link's reads.
        DuringCase{"CloseBeforeTheFinalBlock", Button::FlashDevice, 62 * 5 + 1, true, false,
                   "Flash Complete!"},
        DuringCase{"CloseDuringAFailingFlash", Button::FlashDevice, 3, true, true, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvo::testing
