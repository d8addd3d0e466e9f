// Ctrl-C: the handler only sets a flag; the run looks at it where it may stop.
#pragma once

#include <atomic>

namespace korvo::cli {

// Set by the Ctrl-C handler (and by tests, to stand in for the signal).
std::atomic<bool>& InterruptFlag();

// Installs the handler for Ctrl-C (SIGINT, and SIGTERM and SIGHUP) that sets InterruptFlag; a
// blocking read is not cut short by it. SIGPIPE is ignored.
void InstallInterruptHandler();

}  // namespace korvo::cli
