// The recording fake window: keeps the window's look, a transcript of every call, and delivers
// scripted events from inside the event pump.
#include "fake_window.h"

#include <algorithm>
#include <sstream>

namespace korvo::testing {
namespace {

const char* StyleName(MessageStyle style) {
    return style == MessageStyle::Critical ? "Critical" : "Plain";
}

const char* ButtonName(Button button) {
    switch (button) {
        case Button::FindDevice:
            return "FindDevice";
        case Button::FlashDevice:
            return "FlashDevice";
        case Button::AbortFlash:
            return "AbortFlash";
        case Button::Ok:
            return "Ok";
    }
    // Reached only by a value outside the cases above. Having no default lets the compiler warn
    // when a new button lacks a name.
    return "?";
}

}  // namespace

void FakeWindow::Record(std::string call) {
    calls.push_back(std::move(call));
}

// Records the call even when it is refused, so one made after the unload appears in both `calls`
// and `violations`. Setters change the window's look only when this returns true.
bool FakeWindow::Touch(const std::string& call) {
    Record(call);
    if (!loaded) {
        violations.push_back("after unload: " + call);
        return false;
    }
    return true;
}

std::string FakeWindow::Transcript() const {
    std::ostringstream out;
    for (const auto& call : calls) {
        out << "  " << call << "\n";
    }
    return out.str();
}

// Fails both for a listed button that is hidden and for an unlisted one that is shown; an empty
// list asks that none be shown. Button values must run from 0 to kButtonCount - 1.
bool FakeWindow::ShowsOnly(std::initializer_list<Button> buttons) const {
    for (std::size_t i = 0; i < kButtonCount; ++i) {
        const auto button = static_cast<Button>(i);
        const bool wanted = std::find(buttons.begin(), buttons.end(), button) != buttons.end();
        if (buttonShown[i] != wanted) {
            return false;
        }
    }
    return true;
}

void FakeWindow::Click(Button button) {
    const bool clickable = loaded && shown && Shows(button);
    if (!clickable || m_sink == nullptr) {
        // A click that cannot land is noted in the transcript but is not a violation, and the
        // logic never hears of it.
        Record(std::string("click on hidden button ") + ButtonName(button) + " dropped");
        return;
    }
    // Recorded before the sink runs, so the calls the click causes follow it in the transcript.
    Record(std::string("Click ") + ButtonName(button));
    m_sink->Clicked(button);
}

void FakeWindow::RequestClose() {
    if (!loaded || m_sink == nullptr) {
        return;
    }
    Record("Close request");
    if (m_sink->CloseRequested()) {
        UnloadWindow();
    } else {
        Record("Close refused");
    }
}

void FakeWindow::ShowMessage(std::string_view text, MessageStyle style,
                             std::optional<std::string_view> boxTitle) {
    Box box{std::string(text), style, {}};
    if (boxTitle) {
        box.title = std::string(*boxTitle);
    }
    Record(std::string("Box ") + StyleName(style) + " [" + (box.title ? *box.title : "<none>") +
           "] \"" + box.text + "\"");
    boxes.push_back(box);
    // The box is already in `boxes` when the callback runs. The callback gets the local copy,
    // because a nested ShowMessage may grow the vector and move its elements.
    if (whileBoxOpen) {
        whileBoxOpen(box);
    }
}

void FakeWindow::SetTitle(std::string_view text) {
    if (Touch("Title \"" + std::string(text) + "\"")) {
        title = text;
    }
}

void FakeWindow::SetLabelText(Label label, std::string_view text) {
    const bool status = label == Label::StatusText;
    if (Touch(std::string(status ? "StatusText" : "DeviceName") + " \"" + std::string(text) +
              "\"")) {
        (status ? statusText : deviceName) = text;
    }
}

void FakeWindow::SetButtonVisible(Button button, bool shownNow) {
    if (Touch(std::string("Button ") + ButtonName(button) + (shownNow ? " shown" : " hidden"))) {
        buttonShown[static_cast<std::size_t>(button)] = shownNow;
    }
}

void FakeWindow::SetProgressVisible(bool shownNow) {
    if (Touch(std::string("ProgressBar ") + (shownNow ? "shown" : "hidden"))) {
        progressShown = shownNow;
    }
}

void FakeWindow::SetProgressMax(int max) {
    if (Touch("ProgressBar Max " + std::to_string(max))) {
        progressMax = max;
    }
}

void FakeWindow::SetProgressValue(int value) {
    if (Touch("ProgressBar Value " + std::to_string(value))) {
        progressValues.push_back(value);
    }
}

void FakeWindow::ShowWindow() {
    if (Touch("Show")) {
        shown = true;
    }
}

void FakeWindow::UnloadWindow() {
    if (!loaded) {
        Record("Unload (already unloaded)");
        return;
    }
    Record("Unload");
    // Cleared before the sink is told, so an unload asked for from WindowUnloading stops at the
    // check above, and a setter called there counts as a violation.
    loaded = false;
    shown = false;
    if (m_sink != nullptr) {
        m_sink->WindowUnloading();
    }
}

// Only notes the end and returns, so the caller's code after it still runs in a test.
void FakeWindow::EndProgram() {
    Record("End");
    ended = true;
}

void FakeWindow::PumpEvents() {
    ++pumps;
    // Runs before the lookup, so a callback can still add a click or close for this same pump.
    if (onPump) {
        onPump(pumps);
    }
    const auto due = m_events.find(pumps);
    if (due == m_events.end()) {
        return;
    }
    // Copied and erased before delivery, because a handler may pump again or schedule more events
    // and so change the map. A pump nested in pump 3 counts as pump 4 and delivers that pump's
    // events first.
    const std::vector<int> events = due->second;
    m_events.erase(due);
    for (const int event : events) {
        if (event == kCloseEvent) {
            RequestClose();
        } else {
            Click(static_cast<Button>(event));
        }
    }
}

bool FakeWindow::PreviousInstanceRunning() {
    return previousInstance;
}

std::string FakeWindow::ExecutableName() {
    return executableName;
}

ProgramVersion FakeWindow::Version() {
    return version;
}

std::optional<std::vector<std::uint8_t>> FakeWindow::LoadResource(std::string_view typeName,
                                                                  int id) {
    // Any other type or id gives nothing, and so does this one while a test has set no image.
    if (typeName == "JPG" && id == 100) {
        return imageResource;
    }
    return std::nullopt;
}

}  // namespace korvo::testing
