// Ctrl-C and the other stopping signals: the handler only counts them and sets a flag; the run
// looks at the flag where it may stop.
#pragma once

#include <atomic>

namespace korvo::cli {

// Set by the handler (and by tests, to stand in for the signal).
std::atomic<bool>& InterruptFlag();
// How many stopping signals have come.
std::atomic<int>& InterruptCount();
// The exit code that the first signal asks for, as shells give it (128 and the signal's number):
// 130 for Ctrl-C (SIGINT), 143 for SIGTERM, 129 for SIGHUP; 0 before any.
std::atomic<int>& InterruptExitCode();

// Installs the handler for Ctrl-C (SIGINT, and SIGTERM and SIGHUP); a blocking read is not cut
// short by it. SIGPIPE is ignored.
void InstallInterruptHandler();

}  // namespace korvo::cli
