// The updater's controller: start-up checks, the window's states, the dispatch of the four
// buttons, and closing.
#include "app/updater_controller.h"

#include <string>

#include "image/firmware_image.h"
#include "texts/user_texts.h"
#include "update/device_check.h"
#include "update/flash_sequence.h"

namespace korvo {

UpdaterController::UpdaterController(UpdaterState& state, WindowServices& window,
                                     SerialDriver& driver)
    : m_state(state), m_window(window), m_link(state, driver, window), m_protocol(m_link) {}

void UpdaterController::Start() {
    if (m_window.PreviousInstanceRunning()) {
        m_window.ShowMessage(m_window.ExecutableName() + std::string(kAlreadyRunningSuffix),
                             MessageStyle::Critical, std::nullopt);
        m_window.UnloadWindow();
        m_window.EndProgram();
        return;
    }

    const ProgramVersion version = m_window.Version();
    m_window.SetTitle(std::string(kWindowTitlePrefix) + std::to_string(version.major) + "." +
                      std::to_string(version.minor));

    // The link's reads run the event pump: a close request meanwhile waits for start-up's end.
    m_busy = true;
    if (m_state.LinkHandle == 0) {
        m_link.OpenLink();
        if (!m_state.LinkStatus.ok()) {
            m_busy = false;
            m_window.UnloadWindow();
            m_state.Outcome = UpdateOutcome::NoAdapter;
            m_window.ShowMessage(kNoLinkText, MessageStyle::Plain, kNoLinkTitle);
            return;
        }
    }

    m_protocol.IdentifyDevice();
    m_busy = false;
    if (m_state.AnswerMeansVersionOneTwo) {
        m_state.DeviceMajor = 1;
        m_state.DeviceMinor = 2;
    }
    if (m_state.DeviceMajor + m_state.DeviceMinor == 0) {
        m_state.Outcome = UpdateOutcome::NotInUpdateMode;
        m_window.ShowMessage(kNotInUpdateModeText, MessageStyle::Critical, std::nullopt);
        m_window.UnloadWindow();
        m_window.EndProgram();
        return;
    }

    if (m_closeRequested) {
        m_window.UnloadWindow();  // the user asked to close before the window could show
        return;
    }
    EnterFirstState();
    m_window.ShowWindow();
    m_state.ImageResourceId = kImageResourceId;
    m_state.ImageBuffer.fill(0);
    m_state.ScrambledImage.fill(0);
    m_state.ReadBackBuffer.fill(0);
    m_state.BlockBuffer.fill(0);
}

void UpdaterController::Clicked(Button button) {
    if (m_busy || m_unloaded) {
        return;  // a click let through by the event pump while an operation runs
    }
    m_state.UpdateError = false;
    m_state.Outcome = UpdateOutcome::None;
    UpdateContext context{m_state, m_window, m_link, m_protocol};
    switch (button) {
        case Button::FindDevice:
            m_busy = true;
            CheckDevice(context);
            m_busy = false;
            if (!m_unloaded && m_state.UpdateError) {
                EnterFirstState();
            }
            break;
        case Button::FlashDevice:
            m_busy = true;
            FlashDevice(context);
            m_busy = false;
            if (m_state.UpdateError) {
                EnterFirstState();
            } else {
                EnterCompleteState();
            }
            break;
        case Button::AbortFlash:
        case Button::Ok:
            EnterFirstState();
            break;
        default:
            break;
    }
    if (m_closeRequested && !m_unloaded) {
        m_window.UnloadWindow();  // the close that the operation held back, now that it is over
    }
}

bool UpdaterController::CloseRequested() {
    // Closing mid-operation would cut the link under a half-written board: the close waits for
    // the operation's end (after its message box, if it shows one) and happens then.
    if (m_busy) {
        m_closeRequested = true;
        return false;
    }
    return true;
}

void UpdaterController::WindowUnloading() {
    m_unloaded = true;
    m_link.CloseLink();
}

void UpdaterController::EnterFirstState() {
    m_window.SetButtonVisible(Button::FindDevice, true);
    m_window.SetButtonVisible(Button::FlashDevice, false);
    m_window.SetButtonVisible(Button::AbortFlash, false);
    m_window.SetButtonVisible(Button::Ok, false);
    m_window.SetProgressVisible(false);
    m_window.SetLabelText(Label::StatusText, "");
    m_window.SetLabelText(Label::DeviceName, "");
}

void UpdaterController::EnterCompleteState() {
    m_window.SetButtonVisible(Button::Ok, true);
    m_window.SetButtonVisible(Button::FlashDevice, false);
    m_window.SetButtonVisible(Button::AbortFlash, false);
    m_window.SetProgressVisible(false);
    m_state.Outcome = UpdateOutcome::Done;
    m_window.SetLabelText(Label::StatusText, kFlashCompleteText);
}

}  // namespace korvo
