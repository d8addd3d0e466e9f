// --all: the command on every attached board at once, each with its own driver, link and thread,
// and the summary at the end.
#pragma once

#include "app/cli/invocation.h"

namespace korvo::cli {

// Runs the command on every attached board; the exit code is the worst board's.
int RunOnEveryBoard(Invocation& run);

// How bad an exit code is, for the overall one: 7, then a stopping signal, then 1, 4, 3, 6 and
// 0.
int Severity(int exitCode);

}  // namespace korvo::cli
