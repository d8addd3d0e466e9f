// What a window toolkit supplies for the main window: its primitives, and nothing of the
// window's logic. The window services (toolkit_window_services.h) build everything the logic
// needs on top of them; a new front-end implements this interface and nothing more of the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/window_services.h"

namespace korvo {

// What the toolkit's window reports: the user's clicks and close requests.
class WindowInput {
public:
    virtual ~WindowInput() = default;
    virtual void OnClicked(Button button) = 0;
    // True lets the window close; false keeps it open.
    virtual bool OnCloseRequested() = 0;
};

// The primitives of one main window, made hidden with its controls at their design places
// (window_layout.h), in their tab order, every control shown. The window services call them
// only while the window is loaded, except for the boxes, the program's end and the runtime's.
class WindowToolkit {
public:
    virtual ~WindowToolkit() = default;

    // Where the window reports clicks and close requests; none (nullptr) ignores clicks and
    // lets a close request close.
    virtual void SetInput(WindowInput* input) = 0;

    // A modal box with an OK button and `title`; returns when the user has closed it.
    virtual void ShowBox(std::string_view text, MessageStyle style, std::string_view title) = 0;
    virtual void SetTitle(std::string_view text) = 0;
    virtual void SetLabelText(Label label, std::string_view text) = 0;
    virtual void SetButtonShown(Button button, bool shown) = 0;
    virtual void SetProgressShown(bool shown) = 0;
    virtual void SetProgressRange(int maximum) = 0;
    virtual void SetProgressValue(int value) = 0;
    // The text on the progress bar.
    virtual void SetProgressText(std::string_view text) = 0;
    // Shows the window, centred on its screen.
    virtual void ShowWindow() = 0;
    // Hides the window for good; it takes no more input. May run inside one of its own handlers.
    virtual void RemoveWindow() = 0;
    // Ends the toolkit's event loop once control returns to it, with exit code 0.
    virtual void PostProgramEnd() = 0;
    // Runs the pending window events on this thread.
    virtual void PumpEvents() = 0;

    virtual bool PreviousInstanceRunning() = 0;
    // The program file's name without folder and extension.
    virtual std::string ExecutableName() = 0;
    virtual ProgramVersion Version() = 0;
    virtual std::optional<std::vector<std::uint8_t>> LoadResource(std::string_view typeName,
                                                                  int id) = 0;
};

}  // namespace korvo
