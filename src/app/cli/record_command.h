// korvo-flash record: the rows of the record, filtered and in the form asked for, or its
// summary; with --sync, the rows this station owes a shared record sent to its server.
#pragma once

#include "app/cli/invocation.h"

namespace korvo::cli {

int ShowRecord(Invocation& run);

}  // namespace korvo::cli
