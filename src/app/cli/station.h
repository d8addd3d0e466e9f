// korvo-flash station: adapters watched as they come and go, each one a slot with its own thread
// that waits for a board to answer on it, writes (or checks) that board once, and waits for it
// to leave before it takes the next.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/cli/invocation.h"

namespace korvo::cli {

// Why --retries or --limit cannot be taken: the run's exit code once said; none when both can.
std::optional<int> StationUsageError(Invocation& run);
// Runs the station until Ctrl-C or --limit; the exit code is the worst board's, 0 when none
// was run.
int RunStation(Invocation& run);

// What a slot is doing, in the words its JSON events carry.
enum class SlotState { Empty, Found, Flashing, Done, Failed, WaitingRemoval };
std::string_view SlotStateWord(SlotState state);

}  // namespace korvo::cli
