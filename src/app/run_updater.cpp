// The program's run: start-up as the window loads, then the toolkit's event loop until the
// window has unloaded or the program has been ended.
#include "app/run_updater.h"

#include <memory>

#include "app/toolkit_window_services.h"
#include "app/updater_controller.h"
#include "state/updater_state.h"

namespace korvo {

int RunUpdater(WindowToolkit& toolkit, SerialDriver& driver,
               const std::function<int()>& runEventLoop) {
    auto state = std::make_unique<UpdaterState>();
    ToolkitWindowServices window(toolkit);
    UpdaterController controller(*state, window, driver);
    window.SetEventSink(&controller);
    controller.Start();
    // A stop in start-up has shown its box (modal, so closed by now) and unloaded the window or
    // ended the program.
    if (window.ended() || !window.loaded()) {
        return 0;
    }
    return runEventLoop();
}

}  // namespace korvo
