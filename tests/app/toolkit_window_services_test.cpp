// The window services over a toolkit's primitives, on a recording toolkit: what every front-end
// gets without writing it again. The handlers end the program only from the outermost one, a
// close request goes to the logic, nothing reaches the window once it has unloaded, hidden
// buttons take no clicks, and the progress bar's text carries the time left.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/toolkit_window_services.h"
#include "app/window_toolkit.h"

namespace korvo {
namespace {

using namespace std::chrono_literals;

// Every primitive call as a line of text.
class RecordingToolkit : public WindowToolkit {
public:
    void SetInput(WindowInput* in) override { input = in; }
    void ShowBox(std::string_view text, MessageStyle, std::string_view title) override {
        Record("box [" + std::string(title) + "] " + std::string(text));
        if (whileBoxOpen) {
            whileBoxOpen();
        }
    }
    void SetTitle(std::string_view text) override { Record("title " + std::string(text)); }
    void SetLabelText(Label, std::string_view text) override {
        Record("label " + std::string(text));
    }
    void SetButtonShown(Button button, bool shown) override {
        Record("button " + std::to_string(static_cast<int>(button)) +
               (shown ? " shown" : " hidden"));
    }
    void SetProgressShown(bool shown) override { Record(shown ? "bar shown" : "bar hidden"); }
    void SetProgressRange(int maximum) override { Record("bar max " + std::to_string(maximum)); }
    void SetProgressValue(int value) override { Record("bar value " + std::to_string(value)); }
    void SetProgressText(std::string_view text) override {
        progressText = text;
        Record("bar text " + std::string(text));
    }
    void ShowWindow() override { Record("show"); }
    void RemoveWindow() override { Record("remove"); }
    void PostProgramEnd() override { Record("end"); }
    void PumpEvents() override {
        if (onPump) {
            onPump();
        }
    }
    bool PreviousInstanceRunning() override { return false; }
    std::string ExecutableName() override { return "updater"; }
    ProgramVersion Version() override { return {1, 7}; }
    std::optional<std::vector<std::uint8_t>> LoadResource(std::string_view, int) override {
        return std::nullopt;
    }

    void Record(std::string call) { calls.push_back(std::move(call)); }

    WindowInput* input = nullptr;
    std::function<void()> whileBoxOpen;
    std::function<void()> onPump;
    std::vector<std::string> calls;
    std::string progressText;
};

class RecordingLogic : public WindowEvents {
public:
    void Clicked(Button button) override {
        clicks.push_back(button);
        if (onClick) {
            onClick(button);
        }
    }
    bool CloseRequested() override { return allowClose; }
    void WindowUnloading() override { ++unloads; }

    std::function<void(Button)> onClick;
    bool allowClose = true;
    std::vector<Button> clicks;
    int unloads = 0;
};

struct Services {
    Services() { services.SetEventSink(&logic); }

    TimeLeftEstimator::Clock::time_point now{};
    RecordingToolkit toolkit;
    ToolkitWindowServices services{toolkit, [this] { return now; }};
    RecordingLogic logic;
};

TEST(ToolkitWindowServices, ReceivesTheToolkitsInputForItsLifeOnly) {
    RecordingToolkit toolkit;
    {
        ToolkitWindowServices services(toolkit);
        EXPECT_EQ(toolkit.input, &services);
    }
    EXPECT_EQ(toolkit.input, nullptr);
}

TEST(ToolkitWindowServices, EndsTheProgramOnlyOnceTheOutermostHandlerHasReturned) {
    Services s;
    // A close request arrives through the event pump while a click's work runs, and the logic
    // lets it unload the window; the click's work then shows a box, which an end posted from the
    // nested handler would cut short.
    s.logic.onClick = [&s](Button) {
        s.toolkit.onPump = [&s] { s.toolkit.input->OnCloseRequested(); };
        s.services.PumpEvents();
        s.services.ShowMessage("USB Connection Failure!", MessageStyle::Plain, "USB Error");
    };
    s.toolkit.input->OnClicked(Button::FindDevice);

    EXPECT_EQ(s.logic.unloads, 1);
    EXPECT_EQ(s.toolkit.calls, (std::vector<std::string>{
                                   "remove", "box [USB Error] USB Connection Failure!", "end"}))
        << "the end must come after the box, once, from the outermost handler";
    EXPECT_FALSE(s.services.loaded());
    EXPECT_FALSE(s.services.ended()) << "ended means the logic ended the program";
}

struct CloseCase {
    const char* name;
    bool allowed;
    std::vector<std::string> calls;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class CloseRequest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseRequest, UnloadsAndEndsOnlyWhenTheLogicAgrees) {
    const CloseCase& c = GetParam();
    Services s;
    s.logic.allowClose = c.allowed;
    EXPECT_EQ(s.toolkit.input->OnCloseRequested(), c.allowed);
    EXPECT_EQ(s.toolkit.calls, c.calls);
    EXPECT_EQ(s.services.loaded(), !c.allowed);
    EXPECT_EQ(s.logic.unloads, c.allowed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseRequest,
                         ::testing::Values(CloseCase{"Refused", false, {}},
                                           CloseCase{"Allowed", true, {"remove", "end"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolkitWindowServices, NothingReachesTheWindowOnceItHasUnloaded) {
    Services s;
    s.services.UnloadWindow();
    s.toolkit.calls.clear();
    s.services.SetTitle("late");
    s.services.SetLabelText(Label::StatusText, "late");
    s.services.SetButtonVisible(Button::Ok, true);
    s.services.SetProgressVisible(true);
    s.services.SetProgressMax(63);
    s.services.SetProgressValue(5);
    s.services.ShowWindow();
    s.services.UnloadWindow();
    s.toolkit.input->OnClicked(Button::FindDevice);
    EXPECT_TRUE(s.toolkit.calls.empty()) << s.toolkit.calls.front();
    EXPECT_EQ(s.logic.unloads, 1);
    EXPECT_TRUE(s.logic.clicks.empty());
    EXPECT_EQ(s.services.ProgressValue(), 5) << "the value set is still read back";
}

TEST(ToolkitWindowServices, HiddenButtonsTakeNoClicks) {
    Services s;
    s.services.SetButtonVisible(Button::FlashDevice, false);
    s.toolkit.input->OnClicked(Button::FlashDevice);
    s.toolkit.input->OnClicked(Button::AbortFlash);  // never hidden: the toolkit makes it shown
    s.services.SetButtonVisible(Button::FlashDevice, true);
    s.toolkit.input->OnClicked(Button::FlashDevice);
    EXPECT_EQ(s.logic.clicks, (std::vector<Button>{Button::AbortFlash, Button::FlashDevice}));
}

TEST(ToolkitWindowServices, ProgressTextCarriesTheTimeLeftOfTheOperationShown) {
    Services s;
    // The calls of a flash: shown, 0, the maximum, 0 again, then one value per block.
    s.services.SetProgressVisible(true);
    s.services.SetProgressValue(0);
    s.services.SetProgressMax(63);
    s.now += 5s;  // the start's own delays are not the pace of the blocks
    s.services.SetProgressValue(0);
    EXPECT_EQ(s.toolkit.progressText, "0 %");
    s.now += 2s;
    s.services.SetProgressValue(1);
    EXPECT_EQ(s.toolkit.progressText, "1 %  \u00B7  2:04 left");  // 62 blocks at 2 s

    // Hidden and shown again: a new operation, whose pace is not known yet.
    s.services.SetProgressVisible(false);
    s.services.SetProgressVisible(true);
    EXPECT_EQ(s.toolkit.progressText, "1 %");
    s.services.SetProgressMax(2);
    EXPECT_EQ(s.toolkit.progressText, "50 %") << "a new maximum shows at once";
}

}  // namespace
}  // namespace korvo
