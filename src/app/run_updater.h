// The program's run from start to end, shared by every front-end's product program and demo:
// the state record, the window services on the toolkit's window, and the updater's controller
// over the given driver.
#pragma once

#include <functional>

#include "app/window_toolkit.h"
#include "link/serial_driver.h"

namespace korvo {

// Runs the updater on `toolkit`'s window over `driver`; `runEventLoop` runs the toolkit's event
// loop until the program ends and returns its exit code, which this returns.
int RunUpdater(WindowToolkit& toolkit, SerialDriver& driver,
               const std::function<int()>& runEventLoop);

}  // namespace korvo
