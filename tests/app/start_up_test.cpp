// Start-up: the normal start into the first state, and the three stops with their boxes, in the
// order of box, unload and end that each one has.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app_rig.h"

namespace korvo::testing {
namespace {

using korvo::testing::PrintTo;

using Calls = std::vector<std::string>;

// Listed in calling order, because the tests compare the complete call list and not just the final
// state.
const Calls kFirstState{
    "Button FindDevice shown", "Button FlashDevice hidden", "Button AbortFlash hidden",
    "Button Ok hidden",        "ProgressBar hidden",        "StatusText \"\"",
    "DeviceName \"\"",
};

TEST(StartUp, ShowsTheWindowInItsFirstStateWithTheLinkOpen) {
    AppRig app;
    // Filled with a value other than zero so that the zero checks below prove that Start cleared
    // the buffers.
    app.state.ImageBuffer.fill(7);
    app.state.BlockBuffer.fill(7);
    app.logic.Start();

    // Title first, then the controls, then Show: the window must not appear before its controls
    // are set. An extra, missing or misplaced call fails the comparison.
    Calls expected{"Title \"Korvo Firmware Updater v1.7\""};
    expected.insert(expected.end(), kFirstState.begin(), kFirstState.end());
    expected.push_back("Show");
    EXPECT_EQ(app.window.calls, expected) << app.window.Transcript();
    EXPECT_EQ(app.state.LinkHandle, EmulatedBoard::kHandle);
    EXPECT_EQ(app.state.DeviceMajor, 1);
    EXPECT_EQ(app.state.DeviceMinor, 7);
    EXPECT_EQ(app.state.ImageResourceId, 100);
    EXPECT_EQ(app.state.ImageBuffer[0], 0) << "buffers are created empty";
    // Index 2048 is the 2049th byte, so the clearing has to reach beyond the first 2048.
    EXPECT_EQ(app.state.BlockBuffer[2048], 0);
    EXPECT_FALSE(app.window.ended);
}

// One way for start-up to stop. The call list carries the order of box, unload and end, so these
// need no flags of their own.
struct StopCase {
    std::string name;
    std::function<void(AppRig&)> setUp;
    Calls calls;  // every window call of the start-up
    bool linkTouched;
};

class StartUpStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(StartUpStops, ShowTheirBoxAndNeverTheWindow) {
    const StopCase& c = GetParam();
    AppRig app;
    c.setUp(app);
    app.logic.Start();

    // Since the list is complete, a control set up or a window shown before the stop would fail
    // here too.
    EXPECT_EQ(app.window.calls, c.calls) << app.window.Transcript();
    EXPECT_FALSE(app.window.shown);
    EXPECT_FALSE(app.window.loaded);
    // Zero stands for no open link. The state and the board are checked separately, as a cleared
    // handle alone would not prove that the driver was told to close.
    EXPECT_EQ(app.state.LinkHandle, 0U);
    EXPECT_FALSE(app.board.isOpen()) << "the link is closed when start-up stops";
    EXPECT_EQ(app.board.transcript().empty(), !c.linkTouched) << app.DriverTranscript();
}

// Must stay above kClosedEarly, which copies it during static initialization; within one source
// file that runs from top to bottom.
const std::string kTitle = "Title \"Korvo Firmware Updater v1.7\"";

// Two patterns show here. With no usable adapter the window is unloaded before a plain box and End
// is not called; the other stops show a critical box first, then unload and end. A second instance
// is found before the title is set, so its list has no title and the link stays untouched.
INSTANTIATE_TEST_SUITE_P(
    Stops, StartUpStops,
    ::testing::Values(
        StopCase{"SecondInstance",
                 [](AppRig& a) {
                     // The box text starts with the executable's name, so "flasher" here gives
                     // "flasher already running! ".
                     a.window.previousInstance = true;
                     a.window.executableName = "flasher";
                 },
                 {"Box Critical [<none>] \"flasher already running! \"", "Unload", "End"},
                 false},
        StopCase{"NoAdapter",
                 [](AppRig& a) { a.board.descriptions.clear(); },
                 {kTitle, "Unload", "Box Plain [USB Error!] \"Serial Link interface not found!\""},
                 true},
        StopCase{"AdapterSetUpFails",
                 [](AppRig& a) { a.board.FailCall(DriverCall::SetTimeouts, 1, 17); },
                 {kTitle, "Unload", "Box Plain [USB Error!] \"Serial Link interface not found!\""},
                 true},
        StopCase{"VersionZero",
                 [](AppRig& a) {
                     // The letters are right and only the version byte is zero, so the version
                     // alone causes this stop.
                     a.board.loader().identifyAnswer = {'J', 'D', 0, 0x00};
                 },
                 {kTitle, "Box Critical [<none>] \"Korvo not in update mode! \"", "Unload", "End"},
                 true},
        StopCase{
            "NoDeviceBehindTheAdapter",
            [](AppRig& a) { a.board.EditAnswer('G', 1, [](auto& answer) { answer.clear(); }); },
            {kTitle, "Box Critical [<none>] \"Korvo not in update mode! \"", "Unload", "End"},
            true},
        StopCase{"AnswerWithoutJd",
                 [](AppRig& a) {
                     // The reverse of the version case: 0x17 is a nonzero version, but the second
                     // letter is wrong, and that is enough to stop.
                     a.board.loader().identifyAnswer = {'J', 'X', 0, 0x17};
                 },
                 {kTitle, "Box Critical [<none>] \"Korvo not in update mode! \"", "Unload", "End"},
                 true}),
    [](const auto& info) { return info.param.name; });

// A close request while start-up talks to the board (the link's reads run the event pump) is
// held back until start-up has ended; the window is then unloaded and never shown.
struct CloseCase {
    std::string name;
    int pump;  // which run of the event pump delivers the close request
    std::function<void(AppRig&)> setUp;
    Calls calls;
};

class CloseDuringStartUp : public ::testing::TestWithParam<CloseCase> {};

// Start must finish its exchange with the board although the user wants to leave, and must then
// clean up exactly once.
TEST_P(CloseDuringStartUp, WaitsForItsEndAndNeverShowsTheWindow) {
    const CloseCase& c = GetParam();
    AppRig app;
    c.setUp(app);
    // Has to be set before Start, since the event pump runs inside that call.
    app.window.CloseAtPump(c.pump);
    app.logic.Start();

    EXPECT_EQ(app.window.calls, c.calls) << app.window.Transcript();
    EXPECT_TRUE(app.window.violations.empty()) << app.window.Transcript();
    EXPECT_FALSE(app.window.shown);
    EXPECT_FALSE(app.window.loaded);
    EXPECT_EQ(app.state.LinkHandle, 0U);
    EXPECT_FALSE(app.board.isOpen());
    // Both the stop and the held-back close lead to the unload, so this guards against closing the
    // link twice.
    EXPECT_EQ(app.CallsOf(DriverCall::Close).size(), 1U) << app.DriverTranscript();
    EXPECT_EQ(app.CommandsStartingWith("GI").size(), 1U) << "the identify ran to its end";
}

// The request is refused on arrival and honoured by the later Unload. No first-state calls, Show
// or End appear, as nothing went wrong with the start itself.
const Calls kClosedEarly{kTitle, "Close request", "Close refused", "Unload"};

// The last case combines both reasons to leave: the refused close does not suppress the box, and
// the program still ends as it does without a close request.
INSTANTIATE_TEST_SUITE_P(
    StartUp, CloseDuringStartUp,
    ::testing::Values(CloseCase{"WhileTheLinkOpens", 1, [](AppRig&) {}, kClosedEarly},
                      CloseCase{"DuringTheIdentify", 3, [](AppRig&) {}, kClosedEarly},
                      CloseCase{"WithADeviceNotInUpdateMode",
                                2,
                                [](AppRig& a) {
                                    a.board.loader().identifyAnswer = {'J', 'D', 0, 0x00};
                                },
                                {kTitle, "Close request", "Close refused",
                                 "Box Critical [<none>] \"Korvo not in update mode! \"", "Unload",
                                 "End"}}),
    [](const auto& info) { return info.param.name; });

// The bytes 3 and 255 are a special answer read as version 1.2. The first two bytes do not matter
// then, unlike with 0 and 0x17, where a wrong letter stops start-up.
TEST(StartUp, AnswerForVersionOneTwoStartsAsOneTwoWithOrWithoutJd) {
    for (const std::array<std::uint8_t, 4> answer :
         {std::array<std::uint8_t, 4>{'J', 'D', 3, 255},
          std::array<std::uint8_t, 4>{'?', '?', 3, 255}}) {
        AppRig app;
        app.board.loader().identifyAnswer = answer;
        app.logic.Start();
        EXPECT_TRUE(app.window.shown) << app.window.Transcript();
        EXPECT_EQ(app.state.DeviceMajor, 1);
        EXPECT_EQ(app.state.DeviceMinor, 2);
    }
}

TEST(StartUp, OnlyVersionZeroZeroStops) {
    // Each value but the zero one must pass, even if one half of the byte is zero: 0x01 has a zero
    // upper half, 0x10 and 0xF0 a zero lower half.
    for (const std::uint8_t version : {0x01, 0x10, 0xF0}) {
        AppRig app;
        app.board.loader().identifyAnswer = {'J', 'D', 0, version};
        app.logic.Start();
        // The braces turn the byte into an int, which prints as a number and not as a character.
        EXPECT_TRUE(app.window.shown) << "version byte " << int{version};
    }
}

}  // namespace
}  // namespace korvo::testing
