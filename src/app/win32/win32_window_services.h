// The window and runtime services on Windows: the window fmStart, message boxes, the event pump,
// the single-instance mutex, the program's resources and version, and random fractions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/time_left_estimator.h"
#include "app/win32/fm_start.h"
#include "app/window_layout.h"
#include "runtime/window_services.h"

namespace korvo::win32 {

// The single-instance mutex is "Local\<prefix><executable base name>": one per program (the
// updater, the demo) in the user's session.
inline constexpr std::wstring_view kInstanceMutexPrefix = L"Local\\korvo-updater-instance-";

class Win32WindowServices : public WindowServices {
public:
    using TimeSource = std::function<TimeLeftEstimator::Clock::time_point()>;

    // Makes the window, hidden. `clock` times the progress values for the time-left estimate.
    explicit Win32WindowServices(TimeSource clock = TimeLeftEstimator::Clock::now);
    ~Win32WindowServices() override;
    Win32WindowServices(const Win32WindowServices&) = delete;
    Win32WindowServices& operator=(const Win32WindowServices&) = delete;

    // False once the window has unloaded.
    bool loaded() const { return m_loaded; }
    // True once the logic has ended the program.
    bool ended() const { return m_ended; }

    // Runs the window's messages until the program ends; returns its exit code.
    int RunMessageLoop();

    void SetEventSink(WindowEvents* events) override { m_events = events; }
    void ShowMessage(std::string_view text, MessageStyle style,
                     std::optional<std::string_view> title) override;
    void SetTitle(std::string_view text) override;
    void SetLabelText(Label label, std::string_view text) override;
    void SetButtonVisible(int index, bool shown) override;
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
    void SeedRandomFromClock() override;
    float NextRandomFraction() override;

private:
    void OnButtonClick(int index);
    bool OnCloseRequest();
    // Once the window has unloaded and the outermost handler has returned, the program ends.
    void QuitIfUnloaded();
    // Hands one message to the window (its tab key included) or to its thread.
    void Dispatch(MSG& message);

    std::unique_ptr<FmStart> m_window;
    WindowEvents* m_events = nullptr;
    bool m_loaded = true;
    bool m_ended = false;
    bool m_quitPosted = false;
    int m_handlerDepth = 0;  // window event handlers running, nested through the event pump
    int m_progressValue = 0;
    int m_progressMax = kProgressDefaultMax;
    TimeSource m_clock;
    TimeLeftEstimator m_timeLeft;
    HANDLE m_instanceMutex = nullptr;
    std::mt19937 m_random;
};

}  // namespace korvo::win32
