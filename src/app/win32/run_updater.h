// The program's run from start to end, shared by the product program and the demo: the state
// record, the window and its logic over the given driver.
#pragma once

#include "link/serial_driver.h"

namespace korvo::win32 {

// Runs the updater over `driver` and returns the program's exit code.
int RunUpdater(SerialDriver& driver);

}  // namespace korvo::win32
