// Which process made a row, written so that a later reader can tell whether it still runs.
#pragma once

#include <string>

namespace korvo::record {

// This process: its host, the boot it runs in, its id and when it started, as one text.
std::string ProcessIdentity();

// True when `identity` (from ProcessIdentity) names a process that may still be running: one on
// this machine that runs now, or one on another machine, which cannot be asked. False for a
// process of this machine that has ended, or of an earlier boot.
bool ProcessMayBeRunning(const std::string& identity);

// This machine's name.
std::string HostName();

// The name of the user this process runs as; "unknown" where the system gives none.
std::string UserName();

}  // namespace korvo::record
