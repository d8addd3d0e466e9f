// The window toolkit on Windows: the main window, message boxes, the event pump, the
// single-instance mutex, the program's resources and version.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/win32/main_window.h"
#include "app/window_toolkit.h"

namespace korvo::win32 {

// The single-instance mutex is "Local\<prefix><executable base name>": one per program (the
// updater, the demo) in the user's session.
inline constexpr std::wstring_view kInstanceMutexPrefix = L"Local\\korvo-updater-instance-";

class Win32WindowToolkit final : public WindowToolkit {
public:
    // Makes the main window, hidden.
    Win32WindowToolkit();
    ~Win32WindowToolkit() override;
    Win32WindowToolkit(const Win32WindowToolkit&) = delete;
    Win32WindowToolkit& operator=(const Win32WindowToolkit&) = delete;

    // Runs the window's messages until the program ends; returns its exit code.
    int RunMessageLoop();

    void SetInput(WindowInput* input) override { m_input = input; }
    void ShowBox(std::string_view text, MessageStyle style, std::string_view title) override;
    void SetTitle(std::string_view text) override;
    void SetLabelText(Label label, std::string_view text) override;
    void SetButtonShown(Button button, bool shown) override;
    void SetProgressShown(bool shown) override;
    void SetProgressRange(int maximum) override;
    void SetProgressValue(int value) override;
    void SetProgressText(std::string_view text) override;
    void ShowWindow() override;
    void RemoveWindow() override;
    void PostProgramEnd() override;
    void PumpEvents() override;
    bool PreviousInstanceRunning() override;
    std::string ExecutableName() override;
    ProgramVersion Version() override;
    std::optional<std::vector<std::uint8_t>> LoadResource(std::string_view typeName,
                                                          int id) override;

private:
    // Hands one message to the window (its tab key included) or to its thread.
    void Dispatch(MSG& message);

    std::unique_ptr<MainWindow> m_window;
    WindowInput* m_input = nullptr;
    bool m_removed = false;
    HANDLE m_instanceMutex = nullptr;
};

}  // namespace korvo::win32
