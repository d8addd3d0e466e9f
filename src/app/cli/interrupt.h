// Ctrl-C: the handler only sets a flag; the run looks at it where it may stop.
#pragma once

#include <atomic>

namespace korvo::cli {

// Set by the Ctrl-C handler (and by tests, to stand in for the signal).
std::atomic<bool>& InterruptFlag();

// Installs the handler for Ctrl-C (SIGINT, and SIGTERM) that sets InterruptFlag. A blocking
// read is not cut short by it.
void InstallInterruptHandler();

}  // namespace korvo::cli
