// Which adapter korvo-flash uses: the listing (list, list --probe), the one that --serial or
// --port names or the only one attached, and the names a board goes by in the output.
#pragma once

#include <optional>
#include <string>

#include "app/cli/invocation.h"
#include "link/adapter_list.h"
#include "link/serial_driver.h"

namespace korvo::cli {

// How the link opens this adapter: by its serial number, else by its place.
LinkTarget TargetOf(const AdapterInfo& adapter);
// The board's name in the prefixes, the summary, the events and the backup's file name.
std::string BoardName(const AdapterInfo& adapter);

// The list command: every attached adapter, a line each, probed with --probe.
int List(Invocation& run);

// The adapter that --serial or --port names, or without either the one attached. Sets `exitCode`
// when the run must end here.
struct Selection {
    std::optional<LinkTarget> target;    // none: the first adapter found by description
    std::optional<AdapterInfo> adapter;  // the listing's entry for the adapter used, when known
    std::optional<int> exitCode;
};
Selection Select(SerialDriver& driver, Reporter& reporter, const Options& options);

}  // namespace korvo::cli
