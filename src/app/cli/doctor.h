// korvo-flash doctor: the platform's checks of this machine, each finding worded with its fix.
#pragma once

namespace korvo::cli {

struct Invocation;

// Prints every finding of the machine's checks (RunSettings' checkMachine under doctorRoot), a
// line each or a "finding" event each with --json; exits with 0 when none stops a flash, 1
// otherwise or when this build has no checks.
int Doctor(Invocation& run);

}  // namespace korvo::cli
