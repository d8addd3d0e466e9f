// The window services over a toolkit's primitives: the logic of the main window that every
// front-end shares. It keeps the window's loaded state, runs the logic's handlers and ends the
// program once the window has unloaded and the outermost handler has returned, refuses clicks on
// hidden buttons, and estimates the time left on the progress bar.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/time_left_estimator.h"
#include "app/window_layout.h"
#include "app/window_toolkit.h"
#include "runtime/window_services.h"

namespace korvo {

class ToolkitWindowServices final : public WindowServices, public WindowInput {
public:
    using TimeSource = std::function<TimeLeftEstimator::Clock::time_point()>;

    // Reports the window's input from `toolkit` to the event sink from now on. `clock` times
    // the progress values for the time-left estimate (tests pass their own).
    explicit ToolkitWindowServices(WindowToolkit& toolkit,
                                   TimeSource clock = TimeLeftEstimator::Clock::now);
    ~ToolkitWindowServices() override;
    ToolkitWindowServices(const ToolkitWindowServices&) = delete;
    ToolkitWindowServices& operator=(const ToolkitWindowServices&) = delete;

    // False once the window has unloaded.
    bool loaded() const { return m_loaded; }
    // True once the logic has ended the program.
    bool ended() const { return m_ended; }

    // --- WindowServices.
    void SetEventSink(WindowEvents* events) override { m_events = events; }
    void ShowMessage(std::string_view text, MessageStyle style,
                     std::optional<std::string_view> title) override;
    void SetTitle(std::string_view text) override;
    void SetLabelText(Label label, std::string_view text) override;
    void SetButtonVisible(Button button, bool shown) override;
    void SetProgressVisible(bool shown) override;
    void SetProgressMax(int max) override;
    void SetProgressValue(int value) override;
    int ProgressValue() const override { return m_progressValue; }
    void ShowWindow() override;
    void UnloadWindow() override;
    void EndProgram() override;
    void PumpEvents() override;
    bool PreviousInstanceRunning() override;
    std::string ExecutableName() override;
    ProgramVersion Version() override;
    std::optional<std::vector<std::uint8_t>> LoadResource(std::string_view typeName,
                                                          int id) override;

    // --- WindowInput: what the toolkit's window reports.
    void OnClicked(Button button) override;
    bool OnCloseRequested() override;

private:
    // Once the window has unloaded and the outermost handler has returned, the program ends.
    void EndIfUnloaded();
    // The bar's text for the value and maximum set and the time left estimated.
    void ShowProgressText();

    WindowToolkit& m_toolkit;
    WindowEvents* m_events = nullptr;
    bool m_loaded = true;
    bool m_ended = false;
    bool m_endPosted = false;
    int m_handlerDepth = 0;  // window event handlers running, nested through the event pump
    // The toolkit makes every button shown; only SetButtonVisible changes that.
    std::array<bool, kButtonCount> m_buttonShown{true, true, true, true};
    bool m_progressShown = false;
    int m_progressMax = kProgressDefaultMax;
    int m_progressValue = 0;
    TimeSource m_clock;
    TimeLeftEstimator m_timeLeft;
};

}  // namespace korvo
