// The program's run: start-up through the window's load, then the message loop until the window
// has unloaded or the program has been ended.
#include "app/win32/run_updater.h"

#include <memory>

#include "app/start_window.h"
#include "app/win32/win32_window_services.h"
#include "state/updater_state.h"

namespace korvo::win32 {

int RunUpdater(SerialDriver& driver) {
    auto state = std::make_unique<UpdaterState>();
    Win32WindowServices window;
    StartWindow logic(*state, window, driver);
    window.SetEventSink(&logic);
    logic.FormLoad();
    // A stop in start-up has shown its box (modal, so closed by now) and unloaded the window or
    // ended the program.
    if (window.ended() || !window.loaded()) {
        return 0;
    }
    return window.RunMessageLoop();
}

}  // namespace korvo::win32
