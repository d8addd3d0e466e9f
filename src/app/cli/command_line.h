// korvo-flash's command line: its commands as a table, the options each one takes, the help,
// and the reading of the words the user typed into the options of one command.
#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::cli {

// The options a command takes, as bits.
enum CommandOption : unsigned {
    kTakesImage = 1U << 0,   // -i, --image FILE
    kTakesForce = 1U << 1,   // -f, --force
    kTakesAll = 1U << 2,     // --all
    kTakesSerial = 1U << 3,  // -s, --serial S
    kTakesPort = 1U << 4,    // -p, --port P
    kTakesJson = 1U << 5,    // -j, --json
    kTakesTrace = 1U << 6,   // --trace FILE
    kTakesProbe = 1U << 7,   // --probe
    // The commands that record a row per board.
    kTakesRecord = 1U << 8,         // --record FILE|URL
    kTakesNoRecord = 1U << 9,       // --no-record
    kTakesLabel = 1U << 10,         // --label TEXT
    kTakesExpectSha256 = 1U << 11,  // --expect-sha256 HEX
    // The record command's filters and forms.
    kTakesSince = 1U << 12,          // --since DATE
    kTakesSerialFilter = 1U << 13,   // -s, --serial S
    kTakesLabelFilter = 1U << 14,    // --label TEXT
    kTakesOutcomeFilter = 1U << 15,  // --outcome OUTCOME
    kTakesRecordJson = 1U << 16,     // -j, --json
    kTakesCsv = 1U << 17,            // --csv
    kTakesSummary = 1U << 18,        // --summary
    kTakesSync = 1U << 19,           // --sync
    // The station's.
    kTakesVerifyOnly = 1U << 20,   // --verify-only
    kTakesRetries = 1U << 21,      // --retries N
    kTakesLimit = 1U << 22,        // --limit N
    kTakesLabelPrompt = 1U << 23,  // --label-prompt
    kTakesUntil = 1U << 24,        // record --until DATE
    kTakesForceTrace = 1U << 25,   // -f, --force: for --trace's FILE alone
};

// The word a command takes after it.
enum class Operand {
    None,
    ImageFile,    // restore FILE
    BackupFile,   // backup FILE (a folder with --all)
    CommandName,  // help [COMMAND]
};

struct Invocation;
struct BoardContext;
struct CommandEntry;

// What the user asked for, read from the command line.
struct Options {
    const CommandEntry* command = nullptr;
    std::string imagePath;  // --image, or restore's FILE
    std::string backupPath;
    std::string tracePath;
    std::string serial;  // --serial
    std::string port;    // --port
    bool json = false;
    bool force = false;
    bool all = false;            // --all
    bool probe = false;          // list --probe
    std::string recordLocation;  // --record
    bool noRecord = false;
    std::string label;  // --label: the row's, or the record command's filter
    std::string expectSha256;
    std::string since;    // record --since
    std::string until;    // record --until
    std::string outcome;  // record --outcome
    bool csv = false;
    bool summary = false;
    bool sync = false;
    bool verifyOnly = false;   // station --verify-only
    std::string retries;       // station --retries
    std::string limit;         // station --limit
    bool labelPrompt = false;  // station --label-prompt
    // The stopping signals as RunSettings gives them.
    const std::atomic<int>* interruptCount = nullptr;
    const std::atomic<int>* interruptExitCode = nullptr;
};

// One command of korvo-flash.
struct CommandEntry {
    std::string_view name;
    std::string_view summary;  // for the help
    unsigned options;          // CommandOption bits
    Operand operand;
    // Carries the command out once the command line is read; null for help, which is answered
    // while the command line is read.
    int (*run)(Invocation& invocation);
    // What the command does on one board once the device check has passed; null for the
    // commands that do not update a board.
    int (*onBoard)(BoardContext& board);
};

// The command line read: the options, or the help to print, or why it was refused.
struct CommandLine {
    Options options;
    std::optional<std::string> shown;  // help or version text for stdout; the run ends with 0
    std::optional<std::string> usageError;
};

// Reads `args` (the words after the program's name) against `commands`. An option written
// before the command word is taken as if written after it, unless its value could be the command
// word itself. --json is noted even where the command line is refused, so that the refusal
// still ends with a result object.
CommandLine ReadCommandLine(const std::vector<std::string>& args,
                            std::span<const CommandEntry> commands);

// The command among `commands` nearest to `word` by edit distance (a letter added, removed,
// changed, or two swapped), when it is near enough to be a slip of the hand.
std::optional<std::string_view> NearestName(std::string_view word,
                                            const std::vector<std::string_view>& names);

}  // namespace korvo::cli
