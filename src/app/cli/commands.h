// korvo-flash's commands on one board: info, write (and restore), verify and backup, each from
// the window's start-up and device check on.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "app/cli/invocation.h"
#include "app/cli/updater_session.h"
#include "app/cli/user_files.h"
#include "link/adapter_list.h"

namespace korvo::cli {

// One board's run once its device check has passed: what a command's onBoard works with.
struct BoardTarget;
struct BoardContext {
    const Options& options;
    UpdaterSession& session;
    Reporter& reporter;
    PendingFile* backupFile;  // backup's file, created before the board was opened
    const BoardTarget* target;
};

int InfoOnBoard(BoardContext& board);
int WriteOnBoard(BoardContext& board);
int VerifyOnBoard(BoardContext& board);
int BackupOnBoard(BoardContext& board);
// The station's: write, or with --verify-only verify.
int StationOnBoard(BoardContext& board);

// Where a board is and how it is driven, for one run of a command on it, and where its row goes.
struct BoardTarget {
    SerialDriver& driver;
    std::optional<LinkTarget> target;   // none: the first adapter found by description
    std::optional<AdapterInfo> listed;  // the listing's entry, when known
    std::ostream* trace = nullptr;
    PendingFile* backupFile = nullptr;
    RunRecord* record = nullptr;              // where the board's row goes; null: no record
    const PortDiagnosis* diagnose = nullptr;  // why its adapter would not open; null: unknown
    const std::string* label = nullptr;       // the row's label; null: the run's --label
};

// Why `adapter` cannot be opened, from `diagnose` (may be null) and the listing's own flag.
PortProblem ProblemOf(const AdapterInfo& adapter, const PortDiagnosis* diagnose);
// The listing's `line` for an adapter that cannot be opened, with why.
std::string CannotOpenLine(const std::string& line, const PortProblem& problem);

// The start-up, the device check, then the command's onBoard: the exit code. The board's row is
// begun first and finished with the result.
int RunBoard(const Options& options, std::vector<std::uint8_t> image, const BoardTarget& board,
             Reporter& reporter, const std::atomic<bool>& interrupt);

}  // namespace korvo::cli
