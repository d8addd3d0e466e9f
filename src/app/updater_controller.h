// The updater's controller: the logic behind the main window. Start-up, the button clicks,
// closing, and the window's states; it reaches the window only through the window services.
#pragma once

#include "link/serial_driver.h"
#include "link/serial_link.h"
#include "protocol/loader_protocol.h"
#include "runtime/window_services.h"
#include "state/updater_state.h"

namespace korvo {

class UpdaterController : public WindowEvents {
public:
    UpdaterController(UpdaterState& state, WindowServices& window, SerialDriver& driver);

    // The program's start-up, as the window loads. Ends with the window shown in its first
    // state, or with the program ended or its window unloaded (also when a close was asked for
    // while it talked to the board).
    void Start();

    void Clicked(Button button) override;
    // Refuses while busy, and then closes the window once the work is over.
    bool CloseRequested() override;
    void WindowUnloading() override;

private:
    void EnterFirstState();
    void EnterCompleteState();

    UpdaterState& m_state;
    WindowServices& m_window;
    SerialLink m_link;
    LoaderProtocol m_protocol;
    bool m_busy = false;  // start-up's link work, the device check or the flash sequence runs
    bool m_closeRequested = false;  // a close held back while busy, done once it is over
    bool m_unloaded = false;        // the window is gone: nothing may touch it
};

}  // namespace korvo
