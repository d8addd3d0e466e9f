// The window fmStart's logic: start-up, the button clicks, closing, and the window states.
#pragma once

#include <cstdint>

#include "link/serial_driver.h"
#include "link/serial_link.h"
#include "protocol/loader_protocol.h"
#include "runtime/window_services.h"
#include "state/updater_state.h"

namespace korvo {

class StartWindow : public WindowEvents {
public:
    StartWindow(UpdaterState& state, WindowServices& window, SerialDriver& driver);

    // The window's load: the program's start-up. Ends with the window shown in its first state,
    // or with the program ended or its window unloaded (also when a close was asked for while
    // it talked to the board).
    void FormLoad();

    void ButtonClick(std::int16_t index) override;
    // Refuses while busy, and then closes the window once the work is over.
    bool QueryClose() override;
    void FormUnload() override;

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
