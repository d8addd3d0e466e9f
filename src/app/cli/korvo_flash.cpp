// korvo-flash's run: its commands in one table, the command line read against it, and the
// command found there carried out, on one board or with --all on every board.
#include "app/cli/korvo_flash.h"

#include <array>
#include <fstream>
#include <memory>

#include "app/cli/adapter_choice.h"
#include "app/cli/backup_file.h"
#include "app/cli/command_line.h"
#include "app/cli/commands.h"
#include "app/cli/every_board.h"
#include "app/cli/image_file.h"
#include "app/cli/invocation.h"
#include "texts/user_texts.h"

namespace korvo::cli {
namespace {

// What --serial, --port and --all ask for together, when they contradict one another.
std::optional<std::string> ConflictingChoice(const Options& options) {
    if (!options.serial.empty() && !options.port.empty()) {
        return std::string(kSerialAndPort);
    }
    if (options.all && (!options.serial.empty() || !options.port.empty())) {
        return std::string(kAllWithSelection);
    }
    return std::nullopt;
}

// info, write, verify, backup and restore: the files checked before any adapter is opened, then
// the one board chosen, or every board.
int RunBoardCommand(Invocation& run) {
    const Options& options = run.options;
    std::ofstream trace;
    if (!options.tracePath.empty() && !options.all) {
        if (std::optional<int> exitCode =
                OpenTrace(trace, options.tracePath, run.reporter, options, run.interrupt)) {
            return *exitCode;
        }
    }
    if (!options.imagePath.empty()) {
        ImageFile file = ReadImageFile(options.imagePath);
        if (!file.ok) {
            return Result(run.reporter, options, "image_refused", kExitFileRefused, file.error);
        }
        run.image = std::move(file.scrambled);
    }
    if (options.all) {
        return RunOnEveryBoard(run);
    }
    std::unique_ptr<PendingFile> backupFile;
    if (options.command->operand == Operand::BackupFile) {
        int exitCode = kExitFileRefused;
        backupFile = PrepareBackupFile(run.reporter, options, options.backupPath, exitCode);
        if (!backupFile) {
            return exitCode;
        }
    }
    if (run.interrupt.load()) {
        return Stopped(run.reporter, options);
    }
    const std::shared_ptr<SerialDriver> driver = run.makeDriver();
    const Selection selection = Select(*driver, run.reporter, options);
    if (selection.exitCode) {
        return *selection.exitCode;
    }
    const BoardTarget board{*driver, selection.target, selection.adapter,
                            trace.is_open() ? &trace : nullptr, backupFile.get()};
    return RunBoard(options, std::move(run.image), board, run.reporter, run.interrupt);
}

constexpr unsigned kChoice = kTakesSerial | kTakesPort;
constexpr unsigned kOutput = kTakesJson | kTakesTrace;

// Every command: its name, what it takes, and what carries it out.
const std::array<CommandEntry, 7> kCommands{{
    {"list", kListSummary, kTakesProbe | kTakesJson, Operand::None, List, nullptr},
    {"info", kInfoSummary, kTakesImage | kChoice | kTakesAll | kOutput, Operand::None,
     RunBoardCommand, InfoOnBoard},
    {"write", kWriteSummary, kTakesImage | kChoice | kTakesAll | kOutput, Operand::None,
     RunBoardCommand, WriteOnBoard},
    {"verify", kVerifySummary, kTakesImage | kChoice | kTakesAll | kOutput, Operand::None,
     RunBoardCommand, VerifyOnBoard},
    {"backup", kBackupSummary, kTakesForce | kChoice | kTakesAll | kOutput, Operand::BackupFile,
     RunBoardCommand, BackupOnBoard},
    {"restore", kRestoreSummary, kChoice | kOutput, Operand::ImageFile, RunBoardCommand,
     WriteOnBoard},
    {"help", kHelpSummary, 0, Operand::CommandName, nullptr, nullptr},
}};

}  // namespace

int RunKorvoFlash(const std::vector<std::string>& args, const DriverFactory& makeDriver,
                  std::ostream& out, std::ostream& err, const RunSettings& settings) {
    CommandLine line = ReadCommandLine(args, kCommands);
    if (line.shown) {
        out << *line.shown;
        out.flush();
        return kExitDone;
    }
    Options& options = line.options;
    options.interruptCount = settings.interruptCount;
    options.interruptExitCode = settings.interruptExitCode;
    Reporter reporter(out, err, options.json, settings.terminal && !options.json);
    static const std::atomic<bool> kNeverInterrupted{false};
    Invocation run{options,
                   makeDriver,
                   reporter,
                   out,
                   err,
                   settings,
                   settings.interrupt != nullptr ? *settings.interrupt : kNeverInterrupted,
                   {settings.carriedImage.begin(), settings.carriedImage.end()}};
    if (!line.usageError) {
        line.usageError = ConflictingChoice(options);
    }
    if (line.usageError) {
        return Result(reporter, options, "usage_error", kExitUsage, *line.usageError);
    }
    return options.command->run(run);
}

int RunKorvoFlash(const std::vector<std::string>& args, SerialDriver& driver, std::ostream& out,
                  std::ostream& err, const RunSettings& settings) {
    const DriverFactory sameDriver = [&driver] {
        return std::shared_ptr<SerialDriver>(&driver, [](SerialDriver*) {});
    };
    return RunKorvoFlash(args, sameDriver, out, err, settings);
}

}  // namespace korvo::cli
