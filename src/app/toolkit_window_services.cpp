// The window services over a toolkit's primitives: the loaded state, the handlers and the
// program's end, and the progress bar with its time left.
#include "app/toolkit_window_services.h"

#include <utility>

#include "app/progress_text.h"
#include "texts/user_texts.h"

namespace korvo {

ToolkitWindowServices::ToolkitWindowServices(WindowToolkit& toolkit, TimeSource clock)
    : m_toolkit(toolkit), m_clock(std::move(clock)) {
    m_toolkit.SetInput(this);
}

ToolkitWindowServices::~ToolkitWindowServices() {
    m_toolkit.SetInput(nullptr);
}

void ToolkitWindowServices::ShowMessage(std::string_view text, MessageStyle style,
                                        std::optional<std::string_view> title) {
    m_toolkit.ShowBox(text, style, title.value_or(kApplicationTitle));
}

void ToolkitWindowServices::SetTitle(std::string_view text) {
    if (m_loaded) {
        m_toolkit.SetTitle(text);
    }
}

void ToolkitWindowServices::SetLabelText(Label label, std::string_view text) {
    if (m_loaded) {
        m_toolkit.SetLabelText(label, text);
    }
}

void ToolkitWindowServices::SetButtonVisible(Button button, bool shown) {
    const auto index = static_cast<std::size_t>(button);
    if (m_loaded && index < kButtonCount) {
        m_buttonShown[index] = shown;
        m_toolkit.SetButtonShown(button, shown);
    }
}

void ToolkitWindowServices::SetProgressVisible(bool shown) {
    if (!m_loaded) {
        return;
    }
    if (shown && !m_progressShown) {
        // A new operation: the pace of an earlier one says nothing about it.
        m_timeLeft.Reset();
        ShowProgressText();
    }
    m_progressShown = shown;
    m_toolkit.SetProgressShown(shown);
}

void ToolkitWindowServices::SetProgressMax(int max) {
    m_progressMax = max;
    if (m_loaded) {
        m_toolkit.SetProgressRange(max);
        ShowProgressText();
    }
}

void ToolkitWindowServices::SetProgressValue(int value) {
    m_progressValue = value;
    if (m_loaded) {
        m_timeLeft.Record(value, m_progressMax, m_clock());
        m_toolkit.SetProgressValue(value);
        ShowProgressText();
    }
}

void ToolkitWindowServices::ShowProgressText() {
    m_toolkit.SetProgressText(ProgressText(m_progressValue, m_progressMax, m_timeLeft.Text()));
}

void ToolkitWindowServices::ShowWindow() {
    if (m_loaded) {
        m_toolkit.ShowWindow();
    }
}

void ToolkitWindowServices::UnloadWindow() {
    if (!m_loaded) {
        return;
    }
    m_loaded = false;
    if (m_events != nullptr) {
        m_events->WindowUnloading();
    }
    m_toolkit.RemoveWindow();
}

void ToolkitWindowServices::EndProgram() {
    m_ended = true;
    m_toolkit.PostProgramEnd();
}

void ToolkitWindowServices::PumpEvents() {
    m_toolkit.PumpEvents();
}

bool ToolkitWindowServices::PreviousInstanceRunning() {
    return m_toolkit.PreviousInstanceRunning();
}

std::string ToolkitWindowServices::ExecutableName() {
    return m_toolkit.ExecutableName();
}

ProgramVersion ToolkitWindowServices::Version() {
    return m_toolkit.Version();
}

std::optional<std::vector<std::uint8_t>> ToolkitWindowServices::LoadResource(
    std::string_view typeName, int id) {
    return m_toolkit.LoadResource(typeName, id);
}

void ToolkitWindowServices::OnClicked(Button button) {
    // A hidden button cannot be clicked, whatever message reaches it.
    const auto index = static_cast<std::size_t>(button);
    if (m_events == nullptr || !m_loaded || index >= kButtonCount || !m_buttonShown[index]) {
        return;
    }
    ++m_handlerDepth;
    m_events->Clicked(button);
    --m_handlerDepth;
    EndIfUnloaded();
}

bool ToolkitWindowServices::OnCloseRequested() {
    if (!m_loaded || m_ended || m_events == nullptr) {
        return true;
    }
    ++m_handlerDepth;
    const bool close = m_events->CloseRequested();
    if (close) {
        UnloadWindow();
    }
    --m_handlerDepth;
    EndIfUnloaded();
    return close;
}

void ToolkitWindowServices::EndIfUnloaded() {
    // Only the outermost handler ends the program: a nested one may run under an open message
    // box, whose own event loop an end would end as well.
    if (!m_loaded && m_handlerDepth == 0 && !m_endPosted) {
        m_endPosted = true;
        m_toolkit.PostProgramEnd();
    }
}

}  // namespace korvo
