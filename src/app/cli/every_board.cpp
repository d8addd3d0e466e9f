// Every board at once: the files of each board checked and each driver made before any board is
// touched, a thread a board with its own prefixed output, then the summary table.
#include "app/cli/every_board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "app/cli/adapter_choice.h"
#include "app/cli/backup_file.h"
#include "app/cli/commands.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::cli {
namespace {

// All that one board's thread works with. PrepareBoards fills the upper fields before a thread
// exists; RunOneBoard writes the last three, which Summary reads after the threads have ended. No
// two threads share an element, so its fields need no lock.
struct BoardRun {
    AdapterInfo adapter;
    std::string name;
    std::shared_ptr<SerialDriver> driver;
    std::unique_ptr<PendingFile> backupFile;
    std::unique_ptr<std::ofstream> trace;
    Options options;
    int exitCode = kExitFailed;
    std::string outcome;
    double seconds = 0;
};

// Each board's name for its files in a folder: its serial number, else the name of its port's
// stable link (/dev/serial/by-path/NAME), else "adapter-N" by its place in the listing; made safe,
// so that no name a device gives leads out of the folder, and different for every board.
std::vector<std::string> FileNamesOf(const std::vector<AdapterInfo>& adapters) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        // The first source that leaves something after SafeFileName wins, so a serial number that
        // comes out empty falls through to the port's link, and that to the place in the listing.
        std::string name = SafeFileName(adapters[i].serialNumber);
        if (name.empty()) {
            name = SafeFileName(std::filesystem::path(adapters[i].placeAlias).filename().string());
        }
        if (name.empty()) {
            name = FillIn(kAdapterFileName, {{"number", std::to_string(i + 1)}});
        }
        // Repeats until the name is free. Two boards both called "A1" become "A1" and "A1-2"; if a
        // third "A1" found "A1-3" taken, it would become "A1-3-3". The name grows each time, so
        // the loop ends.
        while (std::find(names.begin(), names.end(), name) != names.end()) {
            name += '-';
            name += std::to_string(i + 1);
        }
        names.push_back(std::move(name));
    }
    return names;
}

// Makes each board's run: its backup file and trace file made, its driver made, before any board
// is touched. The exit code when the run ends here.
std::optional<int> PrepareBoards(Invocation& run, const std::vector<AdapterInfo>& adapters,
                                 std::vector<BoardRun>& boards) {
    const Options& options = run.options;
    const std::vector<std::string> fileNames = FileNamesOf(adapters);
    // Sized once, before references to the elements are taken. The threads later hold references
    // into this vector, so it must not grow or shrink after this.
    boards.resize(adapters.size());
    for (std::size_t i = 0; i < boards.size(); ++i) {
        BoardRun& board = boards[i];
        board.adapter = adapters[i];
        board.name = BoardName(board.adapter);
        // A copy for each board, because the backup path is changed below: the folder "out" and
        // the name "A1" give "out/A1.bin".
        board.options = options;
        if (options.command->operand == Operand::BackupFile) {
            board.options.backupPath =
                (std::filesystem::path(options.backupPath) / (fileNames[i] + ".bin")).string();
            // Passed by reference for PrepareBackupFile to change; it is what the run returns when
            // no file comes back.
            int exitCode = kExitFileRefused;
            board.backupFile =
                PrepareBackupFile(run.reporter, options, board.options.backupPath, exitCode);
            // One refused file ends the run for all the boards. No thread has started yet, so none
            // of them has been worked on.
            if (!board.backupFile) {
                return exitCode;
            }
        }
        if (!options.tracePath.empty()) {
            const std::string path =
                FillIn(kBoardTraceFile, {{"path", options.tracePath}, {"board", fileNames[i]}});
            board.trace = std::make_unique<std::ofstream>();
            if (std::optional<int> exitCode =
                    OpenTrace(*board.trace, path, run.reporter, options, run.interrupt)) {
                return exitCode;
            }
        }
        board.driver = run.makeDriver();
    }
    // Asked once more after the files are made, so an interrupt during the preparation stops the
    // run before the threads start.
    if (run.interrupt.load()) {
        return Stopped(run.reporter, options);
    }
    return std::nullopt;
}

// One board's thread: its output prefixed with its name, or its own line on a terminal.
void RunOneBoard(Invocation& run, BoardRun& board, std::size_t index, std::mutex& lock,
                 BoardLines& lines, bool redrawLines) {
    // A steady clock, so a change of the system's time during the run can't distort the duration.
    const auto start = std::chrono::steady_clock::now();
    const std::string prefix = FillIn(kBoardPrefix, {{"board", board.name}});
    const bool json = run.reporter.json();
    // In JSON mode stdout gets no prefix, since text before an object would keep the line from
    // being parsed; SetSerial below tells the boards apart instead. Both sinks share the lock with
    // the other boards' sinks.
    LineSink outSink(run.out, lock, json ? "" : prefix);
    LineSink errSink(run.err, lock, prefix);
    BoardLineSink terminalSink(lines, index);
    std::ostream boardOut(&outSink);
    // The two sinks are different types, so the cast gives the conditional a common one. The sinks
    // are declared before the streams that point at them and so outlive them.
    std::ostream boardErr(redrawLines ? static_cast<std::streambuf*>(&terminalSink) : &errSink);
    Reporter boardReporter(boardOut, boardErr, json, redrawLines && !json);
    boardReporter.SetSerial(board.adapter.serialNumber.empty() ? board.name
                                                               : board.adapter.serialNumber);
    // The order follows BoardTarget's fields. The last one, label, is not given and stays null,
    // which stands for the run's --label. The record is the same one for all the boards.
    const BoardTarget target{*board.driver,         TargetOf(board.adapter), board.adapter,
                             board.trace.get(),     board.backupFile.get(),  run.record,
                             &run.settings.diagnose};
    // RunBoard takes the image by value, so each thread works on its own copy and run.image stays
    // as it was for the others.
    board.exitCode = RunBoard(board.options, run.image, target, boardReporter, run.interrupt);
    board.outcome = boardReporter.outcome();
    board.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The summary: one line per board, then the overall result.
int Summary(Invocation& run, const std::vector<BoardRun>& boards) {
    int worst = kExitDone;
    std::string worstOutcome = "done";
    int done = 0;
    std::size_t width = kSummarySerial.size();
    // The first column is as wide as its heading or the longest board name, whichever is more, so
    // the outcomes line up.
    for (const BoardRun& board : boards) {
        width = std::max(width, board.name.size());
    }
    // snprintf cuts a row that doesn't fit at 255 characters and still ends it properly. The JSON
    // summary is built from the full strings and is not cut.
    char line[256];
    std::snprintf(line, sizeof line, "%-*s  %-20s  %s", static_cast<int>(width),
                  std::string(kSummarySerial).c_str(), std::string(kSummaryOutcome).c_str(),
                  std::string(kSummaryTime).c_str());
    run.reporter.Data(line);
    nlohmann::ordered_json summary = nlohmann::ordered_json::array();
    for (const BoardRun& board : boards) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", board.seconds);
        std::snprintf(line, sizeof line, "%-*s  %-20s  %s", static_cast<int>(width),
                      board.name.c_str(), board.outcome.c_str(),
                      FillIn(kSummarySeconds, {{"seconds", seconds}}).c_str());
        run.reporter.Data(line);
        summary.push_back({{"serial", board.name},
                           {"outcome", board.outcome},
                           {"exit_code", board.exitCode},
                           {"seconds", board.seconds}});
        // Strictly greater, so among equally bad boards the first in the listing gives the
        // outcome. With kExitDone, kExitDiffers and kExitNoBoard the ranks are 0, 1 and 3, and the
        // third board's code and outcome become the run's.
        if (Severity(board.exitCode) > Severity(worst)) {
            worst = board.exitCode;
            worstOutcome = board.outcome;
        }
        done += board.exitCode == kExitDone ? 1 : 0;
    }
    return Result(run.reporter, run.options, worstOutcome, worst,
                  FillIn(kBoardsDone, {{"done", std::to_string(done)},
                                       {"total", std::to_string(boards.size())}}),
                  {{"boards", summary}});
}

}  // namespace

// The rank is used for comparison alone and is never itself an exit code. Summary returns the code
// that has the highest rank.
int Severity(int exitCode) {
    if (exitCode > kExitSignalBase) {
        exitCode = kExitInterrupted;  // every stopping signal alike
    }
    switch (exitCode) {
        case kExitDone:
            return 0;
        case kExitDiffers:
            return 1;
        case kExitNoAdapter:
            return 2;
        case kExitNoBoard:
            return 3;
        case kExitFailed:
            return 4;
        case kExitInterrupted:
            return 5;
        case kExitBootBlockAtRisk:
            return 6;
        // A code without a case of its own ranks with kExitFailed: above a missing board, below an
        // interrupt.
        default:
            return 4;
    }
}

// Lists the adapters, prepares all the boards, runs a thread for each and sums up. Each step
// before the threads can end the run with its own exit code, so the cheap refusals come before any
// board is worked on.
int RunOnEveryBoard(Invocation& run) {
    AdapterList list;
    {
        // The listing's driver has a block of its own, so this function lets go of it before the
        // boards' drivers are made.
        const std::shared_ptr<SerialDriver> lister = run.makeDriver();
        list = ListAdapters(*lister);
    }
    // A listing that failed and a listing that is empty share an exit code, but have different
    // outcomes and messages.
    if (list.status != kFtOk) {
        return Result(run.reporter, run.options, "listing_not_supported", kExitNoAdapter,
                      std::string(kListingNotSupported));
    }
    if (list.adapters.empty()) {
        return Result(run.reporter, run.options, "no_adapter", kExitNoAdapter,
                      std::string(kNoAdapterAttached));
    }
    if (run.options.command->operand == Operand::BackupFile) {
        if (std::optional<int> exitCode = CheckBackupFolder(run.reporter, run.options)) {
            return *exitCode;
        }
    }
    std::vector<BoardRun> boards;
    if (std::optional<int> exitCode = PrepareBoards(run, list.adapters, boards)) {
        return *exitCode;
    }

    const bool redrawLines = run.settings.terminal && run.settings.redrawLines;
    std::mutex lock;
    // Built in the order of boards, because a thread finds its line in BoardLines by its board's
    // index.
    std::vector<std::string> prefixes;
    for (const BoardRun& board : boards) {
        prefixes.push_back(FillIn(kBoardPrefix, {{"board", board.name}}));
    }
    BoardLines lines(run.err, prefixes);
    {
        // A jthread joins when destroyed, so the end of this block waits for all the boards, and
        // Summary can then read their results without the lock. The lock and lines are declared
        // outside the block because the threads use them to the end.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < boards.size(); ++i) {
            // The index is captured by value because the loop goes on changing it; the board is a
            // reference to its element, which stays in place.
            threads.emplace_back([&run, &board = boards[i], i, &lock, &lines, redrawLines] {
                RunOneBoard(run, board, i, lock, lines, redrawLines);
            });
        }
    }
    return Summary(run, boards);
}

}  // namespace korvo::cli
