// korvo-flash's run: its commands in one table, the command line read against it, and the
// command found there carried out, on one board or with --all on every board.
#include "app/cli/korvo_flash.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>

#include "app/cli/adapter_choice.h"
#include "app/cli/backup_file.h"
#include "app/cli/command_line.h"
#include "app/cli/commands.h"
#include "app/cli/doctor.h"
#include "app/cli/every_board.h"
#include "app/cli/image_file.h"
#include "app/cli/invocation.h"
#include "app/cli/record_command.h"
#include "app/cli/run_record.h"
#include "app/cli/station.h"
#include "image/image_digest.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::cli {
namespace {

// What --serial, --port and --all ask for together, when they contradict one another.
std::optional<std::string> ConflictingChoice(const Options& options) {
    // The checks run in order and the first that matches gives the message: --serial, --port and
    // --all together are answered with kSerialAndPort, not kAllWithSelection.
    if (!options.serial.empty() && !options.port.empty()) {
        return std::string(kSerialAndPort);
    }
    if (options.all && (!options.serial.empty() || !options.port.empty())) {
        return std::string(kAllWithSelection);
    }
    if (!options.recordLocation.empty() && options.noRecord) {
        return std::string(kRecordAndNoRecord);
    }
    if (options.csv && (options.json || options.summary)) {
        return std::string(kRecordFormats);
    }
    // Only the form of the digest is judged here, as a usage error before any image is read. A
    // well-formed digest that belongs to another image is found later by CheckExpectedImage and
    // ends with kExitFileRefused.
    if (!options.expectSha256.empty() && !IsSha256Hex(options.expectSha256)) {
        return FillIn(kNotASha256, {{"value", options.expectSha256}});
    }
    return std::nullopt;
}

// Where this run keeps its record; empty: it keeps none.
std::string RecordLocation(const Options& options, const RunSettings& settings) {
    // --no-record comes first, so it also turns off the default location from the settings. That
    // default counts only when no location was given on the command line.
    if (options.noRecord) {
        return {};
    }
    return options.recordLocation.empty() ? settings.defaultRecord : options.recordLocation;
}

// The image's SHA-256 against --expect-sha256: the exit code when the run ends here.
std::optional<int> CheckExpectedImage(Invocation& run, const ImageFacts& image) {
    const std::string& expected = run.options.expectSha256;
    if (expected.empty()) {
        return std::nullopt;
    }
    // The comparison below is exact, so a digest typed in capitals is lowered first: "AB12..." is
    // compared as "ab12...". The lambda takes unsigned char because tolower is undefined for
    // negative values.
    std::string lower = expected;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (image.sha256 == lower) {
        return std::nullopt;
    }
    const std::string source =
        run.options.imagePath.empty() ? std::string(kCarriedImageName) : run.options.imagePath;
    return Result(run.reporter, run.options, "image_refused", kExitFileRefused,
                  FillIn(kImageNotExpected,
                         {{"source", source}, {"actual", image.sha256}, {"expected", lower}}),
                  {{"image_sha256", image.sha256}});
}

// The image read and checked against --expect-sha256, then the record opened into `record`:
// the exit code when the run ends here.
std::optional<int> PrepareImageAndRecord(Invocation& run, std::unique_ptr<RunRecord>& record) {
    const Options& options = run.options;
    // Without a path, run.image keeps the carried image that RunKorvoFlash put there. A file's
    // stored form replaces it, so later steps need not know where the image came from.
    if (!options.imagePath.empty()) {
        ImageFile file = ReadImageFile(options.imagePath);
        if (!file.ok) {
            return Result(run.reporter, options, "image_refused", kExitFileRefused, file.error);
        }
        run.image = std::move(file.scrambled);
    }
    // The facts are taken after the replacement above, so the digest check and the record both
    // describe the image this run will use.
    const ImageFacts image = FactsOfImage(run.image, options.imagePath);
    if (std::optional<int> exitCode = CheckExpectedImage(run, image)) {
        return exitCode;
    }
    // The label option marks the commands that keep a record: write has it through kRecorded,
    // while info lacks it and opens no record even when a default location is set.
    if (const std::string location = RecordLocation(options, run.settings);
        (options.command->options & kTakesLabel) != 0 && !location.empty()) {
        // A backup's row names no image: it writes none and compares with none.
        const bool backup = options.command->operand == Operand::BackupFile;
        record = std::make_unique<RunRecord>(location, run.settings.stationRecord, options,
                                             backup ? ImageFacts{} : image, run.reporter);
        // run.record only borrows the object. The caller owns it through `record` and must keep
        // that alive for as long as the run may add rows.
        run.record = record.get();
    }
    return std::nullopt;
}

// station: the image and the record as for write, then the station.
int RunStationCommand(Invocation& run) {
    // Options that station cannot accept end the run before the image is read or a record opened.
    if (std::optional<int> exitCode = StationUsageError(run)) {
        return *exitCode;
    }
    std::unique_ptr<RunRecord> record;
    if (std::optional<int> exitCode = PrepareImageAndRecord(run, record)) {
        return *exitCode;
    }
    return RunStation(run);
}

// info, write, verify, backup and restore: the files checked before any adapter is opened, then
// the one board chosen, or every board.
int RunBoardCommand(Invocation& run) {
    const Options& options = run.options;
    std::ofstream trace;
    // With --all no trace is opened here, since this one stream serves a single board.
    if (!options.tracePath.empty() && !options.all) {
        if (std::optional<int> exitCode =
                OpenTrace(trace, options.tracePath, run.reporter, options, run.interrupt)) {
            return *exitCode;
        }
    }
    // Declared at function level because run.record points into it until RunOnEveryBoard or
    // RunBoard returns.
    std::unique_ptr<RunRecord> record;
    if (std::optional<int> exitCode = PrepareImageAndRecord(run, record)) {
        return *exitCode;
    }
    // This branch leaves before the backup file is prepared and before an adapter is selected, as
    // both steps below are for one board.
    if (options.all) {
        return RunOnEveryBoard(run);
    }
    std::unique_ptr<PendingFile> backupFile;
    if (options.command->operand == Operand::BackupFile) {
        // A null result from PrepareBackupFile ends the run with this code, which stays
        // kExitFileRefused unless the call sets another.
        int exitCode = kExitFileRefused;
        backupFile = PrepareBackupFile(run.reporter, options, options.backupPath, exitCode);
        if (!backupFile) {
            return exitCode;
        }
    }
    // The steps above may take a while, so the flag is looked at once more before a driver is
    // made. Nothing has been written to a board yet, as the text used by Stopped says.
    if (run.interrupt.load()) {
        return Stopped(run.reporter, options);
    }
    // `board` below holds references and plain pointers to this driver, the trace, the backup file
    // and the record. All are locals here, so they last until RunBoard has returned.
    const std::shared_ptr<SerialDriver> driver = run.makeDriver();
    const Selection selection = Select(*driver, run.reporter, options);
    if (selection.exitCode) {
        return *selection.exitCode;
    }
    const BoardTarget board{*driver,
                            selection.target,
                            selection.adapter,
                            trace.is_open() ? &trace : nullptr,
                            backupFile.get(),
                            run.record,
                            &run.settings.diagnose};
    // The image is moved out, so run.image must not be used after this call.
    return RunBoard(options, std::move(run.image), board, run.reporter, run.interrupt);
}

// These sets are bit masks: an entry in kCommands joins them with |, and a single option is tested
// with &, as PrepareImageAndRecord does for kTakesLabel.
constexpr unsigned kChoice = kTakesSerial | kTakesPort;
constexpr unsigned kOutput = kTakesJson | kTakesTrace;
// --force for the commands whose only file to replace is --trace's (backup's --force covers it).
constexpr unsigned kTraceOutput = kOutput | kTakesForceTrace;
// The commands that record a row per board take these.
constexpr unsigned kRecorded = kTakesRecord | kTakesNoRecord | kTakesLabel;

// Every command: its name, what it takes, and what carries it out.
const std::array<CommandEntry, 10> kCommands{{
    {"list", kListSummary, kTakesProbe | kTakesJson, Operand::None, List, nullptr},
    {"info", kInfoSummary, kTakesImage | kTakesExpectSha256 | kChoice | kTakesAll | kTraceOutput,
     Operand::None, RunBoardCommand, InfoOnBoard},
    {"write", kWriteSummary,
     kTakesImage | kTakesExpectSha256 | kChoice | kTakesAll | kTraceOutput | kRecorded,
     Operand::None, RunBoardCommand, WriteOnBoard},
    {"verify", kVerifySummary,
     kTakesImage | kTakesExpectSha256 | kChoice | kTakesAll | kTraceOutput | kRecorded,
     Operand::None, RunBoardCommand, VerifyOnBoard},
    {"backup", kBackupSummary, kTakesForce | kChoice | kTakesAll | kOutput | kRecorded,
     Operand::BackupFile, RunBoardCommand, BackupOnBoard},
    {"restore", kRestoreSummary, kTakesExpectSha256 | kChoice | kTraceOutput | kRecorded,
     Operand::ImageFile, RunBoardCommand, WriteOnBoard},
    {"station", kStationSummary,
     kTakesImage | kTakesExpectSha256 | kTakesJson | kRecorded | kTakesVerifyOnly | kTakesRetries |
         kTakesLimit | kTakesLabelPrompt,
     Operand::None, RunStationCommand, StationOnBoard},
    {"record", kRecordSummary,
     kTakesRecord | kTakesSince | kTakesUntil | kTakesSerialFilter | kTakesLabelFilter |
         kTakesOutcomeFilter | kTakesRecordJson | kTakesCsv | kTakesSummary | kTakesSync,
     Operand::None, ShowRecord, nullptr},
    {"doctor", kDoctorSummary, kTakesJson, Operand::None, Doctor, nullptr},
    {"help", kHelpSummary, 0, Operand::CommandName, nullptr, nullptr},
}};

}  // namespace

int RunKorvoFlash(const std::vector<std::string>& args, const DriverFactory& makeDriver,
                  std::ostream& out, std::ostream& err, const RunSettings& settings) {
    CommandLine line = ReadCommandLine(args, kCommands);
    // Text that the command line itself asks for goes to `out` and ends the run with 0, before a
    // Reporter exists, so no result event follows.
    if (line.shown) {
        out << *line.shown;
        out.flush();
        return kExitDone;
    }
    Options& options = line.options;
    // StoppedExitCode is given only the options, so the signal's code has to be copied into them
    // before anything can end the run.
    options.interruptCount = settings.interruptCount;
    options.interruptExitCode = settings.interruptExitCode;
    // With --json the progress line is not redrawn, even on a terminal.
    Reporter reporter(out, err, options.json, settings.terminal && !options.json);
    // Invocation keeps a reference to a flag, so a caller that gives none gets this one, which
    // stays false. Being static, it outlasts every run.
    static const std::atomic<bool> kNeverInterrupted{false};
    Invocation run{options,
                   makeDriver,
                   reporter,
                   out,
                   err,
                   settings,
                   settings.interrupt != nullptr ? *settings.interrupt : kNeverInterrupted,
                   {settings.carriedImage.begin(), settings.carriedImage.end()}};
    // An error found while reading the line wins over a conflict between options. Both end through
    // Result, so with --json a usage error still gets its event.
    if (!line.usageError) {
        line.usageError = ConflictingChoice(options);
    }
    if (line.usageError) {
        return Result(reporter, options, "usage_error", kExitUsage, *line.usageError);
    }
    // help has no function in kCommands, so it must have been answered through line.shown above; a
    // command that gets here needs one.
    return options.command->run(run);
}

int RunKorvoFlash(const std::vector<std::string>& args, SerialDriver& driver, std::ostream& out,
                  std::ostream& err, const RunSettings& settings) {
    // The deleter does nothing because the driver belongs to the caller. Every call hands out the
    // same object, so it must outlive the run.
    const DriverFactory sameDriver = [&driver] {
        return std::shared_ptr<SerialDriver>(&driver, [](SerialDriver*) {});
    };
    return RunKorvoFlash(args, sameDriver, out, err, settings);
}

}  // namespace korvo::cli
