// What stops a flash where FTDI's D2XX library is the way to the adapters: the library and its
// version, and each adapter with its COM port and latency timer, as the library tells them.
#pragma once

#include <vector>

#include "link/machine_check.h"

namespace korvo {

// Loads `libraryName` and asks it about itself and every adapter it lists, opening each one for
// a moment.
std::vector<MachineFinding> CheckD2xxMachine(const char* libraryName);

}  // namespace korvo
