// korvo-flash's commands: info, write, verify, backup and restore, each from the window's
// start-up and device check on, and the files they read and write.
#include "app/cli/korvo_flash.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/cli/cli_driver.h"
#include "app/cli/image_file.h"
#include "app/cli/reporter.h"
#include "app/cli/updater_session.h"
#include "app/cli/user_files.h"
#include "image/image_format.h"
#include "link/adapter_list.h"
#include "runtime/program_version.h"
#include "state/flash_layout.h"
#include "texts/user_texts.h"
#include "update/device_check.h"
#include "update/flash_sequence.h"
#include "update/read_back.h"

namespace korvo::cli {
namespace {

struct Options {
    std::string command;
    std::string imagePath;  // --image, or restore's FILE
    std::string backupPath;
    std::string tracePath;
    std::string serial;  // --serial
    std::string port;    // --port
    bool json = false;
    bool force = false;
    bool all = false;    // --all
    bool probe = false;  // list --probe
    // The stopping signals as RunSettings gives them.
    const std::atomic<int>* interruptCount = nullptr;
    const std::atomic<int>* interruptExitCode = nullptr;
};

// The exit code of a run that a signal stopped: the shell's code for that signal.
int StoppedExitCode(const Options& options) {
    const int code = options.interruptExitCode != nullptr ? options.interruptExitCode->load() : 0;
    return code != 0 ? code : kExitInterrupted;
}

std::string Dotted(std::uint8_t major, std::uint8_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string AddressText(std::int32_t address) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(address));
    return std::to_string(address) + " (" + hex + ")";
}

// Ends the run: the outcome in words on stderr and, with --json, the result event.
int Result(Reporter& reporter, const Options& options, std::string_view outcome, int exitCode,
           const std::string& message,
           nlohmann::ordered_json extra = nlohmann::ordered_json::object()) {
    if (!message.empty()) {
        reporter.Message(message);
    }
    nlohmann::ordered_json event = {{"event", "result"},
                                    {"command", options.command},
                                    {"outcome", outcome},
                                    {"exit_code", exitCode},
                                    {"message", message}};
    event.update(extra);
    reporter.NoteOutcome(outcome);
    reporter.Event(event);
    return exitCode;
}

// `text` with the name of the signal that stopped the run in its place.
std::string StoppedText(std::string_view text, const Options& options) {
    const int exitCode = StoppedExitCode(options);
    const std::string_view name = exitCode == kExitTerminated ? kSignalTerminate
                                  : exitCode == kExitHangUp   ? kSignalHangUp
                                                              : kSignalCtrlC;
    std::string filled(text);
    if (const auto at = filled.find(kSignalPlace); at != std::string::npos) {
        filled.replace(at, kSignalPlace.size(), name);
    }
    return filled;
}

// A signal came before anything was written.
int Stopped(Reporter& reporter, const Options& options) {
    return Result(reporter, options, "interrupted", StoppedExitCode(options),
                  StoppedText(kStoppedNothingWritten, options));
}

// Opens the trace file, waiting for a reader if it is a named pipe: the exit code when the run
// ends here.
std::optional<int> OpenTrace(std::ofstream& trace, const std::string& path, Reporter& reporter,
                             const Options& options, const std::atomic<bool>& interrupt) {
    bool stopped = false;
    if (OpenForWriting(trace, path, interrupt, stopped)) {
        return std::nullopt;
    }
    if (stopped) {
        return Stopped(reporter, options);
    }
    reporter.Message(path + std::string(kTraceNotWritable));
    return kExitUsage;
}

// How a core operation that did not go through ended.
int CoreFailure(Reporter& reporter, const Options& options, const UpdaterSession& session) {
    if (session.stopped()) {
        return Stopped(reporter, options);
    }
    if (session.box()) {
        const CoreBox& box = *session.box();
        BoxOutcome outcome = OutcomeOfBox(box);
        std::string words = box.title.empty() ? box.text : box.title + " - " + box.text;
        // The window's words for a block that failed, then what happened: a board that fell
        // silent, or an adapter that went away. A box that warns not to power off keeps its code.
        if (outcome.exitCode == kExitFailed) {
            if (session.adapterGone()) {
                outcome = {"adapter_gone", kExitNoBoard};
                words += std::string(" ") + std::string(kAdapterGoneWords);
            } else if (session.boardFellSilent()) {
                outcome = {"board_stopped_answering", kExitFailed};
                words += std::string(" ") + std::string(kBoardStoppedAnsweringWords);
            }
        }
        return Result(reporter, options, outcome.outcome, outcome.exitCode, words,
                      {{"title", box.title}, {"text", box.text}});
    }
    return Result(reporter, options, "failed", kExitFailed, "the operation did not complete");
}

// Why a file cannot be written at `path`, in words after "PATH: ".
std::string TargetProblemText(const std::string& path, const TargetCheck& check) {
    const std::string folder = check.folder.string();
    switch (check.problem) {
        case TargetProblem::None:
        case TargetProblem::EmptyName:
            return std::string(kBackupNameEmpty);
        case TargetProblem::Exists:
            return path + ": " + std::string(kBackupExists);
        case TargetProblem::Folder:
            return path + ": " + std::string(kIsAFolderNotAFile);
        case TargetProblem::NotRegular:
            return path + ": " + std::string(kIsPrefix) + KindOfFile(check.type) +
                   std::string(kReplacesOnlyARegularFile);
        case TargetProblem::NoSuchFolder:
            return path + ": " + std::string(kBackupNotWritable) + std::string(kNoSuchFolder) +
                   folder;
        case TargetProblem::NotAFolder:
            return path + ": " + std::string(kBackupNotWritable) + folder +
                   std::string(kIsNotAFolderSuffix);
        case TargetProblem::NoPermission:
            return path + ": " + std::string(kBackupNotWritable) + std::string(kNoPermissionIn) +
                   folder;
        case TargetProblem::ReadOnly:
            return path + ": " + std::string(kBackupNotWritable) + folder +
                   std::string(kReadOnlyFolderSuffix);
        case TargetProblem::Failed:
            break;
    }
    return path + ": " + std::string(kBackupNotWritable) + std::strerror(check.error);
}

// The read-back's blocks as verify and backup take them.
class BlockCollector : public ReadBackListener {
public:
    BlockCollector(UpdaterSession& session, Reporter& reporter, bool verify)
        : m_session(session), m_reporter(reporter), m_verify(verify) {
        m_image.fill(kErasedByte);  // past the blocks read: the flash's erased value
        reporter.StartProgress(verify ? "Verifying" : "Reading", kUpdatedBlocks);
    }

    bool KeepReading() override { return m_session.KeepGoing(); }

    void BlockRead(int block, std::span<const std::uint8_t> bytes, bool matchesImage,
                   int failedReads) override {
        const std::int32_t address = DeviceAddressOfBlock(block);
        std::copy(bytes.begin(), bytes.end(), m_image.begin() + ImageOffsetOfBlock(block));
        m_differs[block] = !matchesImage;
        if (failedReads > 0) {
            m_reporter.Event({{"event", "recovered"},
                              {"block", block},
                              {"device_address", address},
                              {"failed_attempts", failedReads}});
        }
        nlohmann::ordered_json event = {{"event", "block"},
                                        {"action", m_verify ? "verified" : "read"},
                                        {"block", block},
                                        {"device_address", address}};
        if (m_verify) {
            event["equal"] = matchesImage;
        }
        m_reporter.Event(event);
        ++m_count;
        std::string line =
            "block " + std::to_string(block) + " (device address " + std::to_string(address) + ") ";
        line += m_verify ? (matchesImage ? "equals the image" : "differs") : "read";
        m_reporter.Progress(std::min(m_count, kUpdatedBlocks), line);
    }

    // The blocks that differ from the image, in order.
    std::vector<int> Differing() const {
        std::vector<int> blocks;
        for (const auto& [block, differs] : m_differs) {
            if (differs) {
                blocks.push_back(block);
            }
        }
        return blocks;
    }
    std::array<std::uint8_t, kImageBytes>& image() { return m_image; }

private:
    UpdaterSession& m_session;
    Reporter& m_reporter;
    bool m_verify;
    std::array<std::uint8_t, kImageBytes> m_image{};
    std::map<int, bool> m_differs;
    int m_count = 0;
};

int ReadBackFailure(Reporter& reporter, const Options& options, const ReadBackResult& result) {
    if (result.outcome == ReadBackOutcome::Stopped) {
        return Result(reporter, options, "interrupted", StoppedExitCode(options),
                      StoppedText(kStopped, options));
    }
    if (result.adapterFailed) {
        return Result(
            reporter, options, "connection_failure", kExitNoBoard,
            std::string(kConnectionFailureTitle) + " - " + std::string(kConnectionFailureText),
            {{"block", result.failedBlock}});
    }
    return Result(reporter, options, "read_failed", kExitFailed,
                  std::string(kReadFailed) + std::to_string(result.failedBlock) +
                      " (device address " + AddressText(DeviceAddressOfBlock(result.failedBlock)) +
                      ") could not be read back after " + std::to_string(kAttemptsPerBlock) +
                      " attempts.",
                  {{"block", result.failedBlock}});
}

int Verify(UpdaterSession& session, Reporter& reporter, const Options& options) {
    BlockCollector collector(session, reporter, true);
    const ReadBackResult result = session.ReadBack(collector, true);
    reporter.EndProgress();
    if (result.outcome != ReadBackOutcome::Done) {
        return ReadBackFailure(reporter, options, result);
    }
    const std::vector<int> differing = collector.Differing();
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (const int block : differing) {
        const std::int32_t address = DeviceAddressOfBlock(block);
        reporter.Data("block " + std::to_string(block) + " at device address " +
                      AddressText(address) + " differs from the image");
        blocks.push_back({{"block", block}, {"device_address", address}});
    }
    if (differing.empty()) {
        return Result(reporter, options, "equal", kExitDone, std::string(kVerifyEqual),
                      {{"differing_blocks", blocks}});
    }
    return Result(reporter, options, "differs", kExitDiffers,
                  "Verify: " + std::to_string(differing.size()) + " of " +
                      std::to_string(kUpdatedBlocks) + " blocks" + std::string(kVerifyDiffers),
                  {{"differing_blocks", blocks}});
}

int Backup(UpdaterSession& session, Reporter& reporter, const Options& options, PendingFile& file) {
    BlockCollector collector(session, reporter, false);
    const ReadBackResult result = session.ReadBack(collector, false);
    reporter.EndProgress();
    if (result.outcome != ReadBackOutcome::Done) {
        file.Discard();
        return ReadBackFailure(reporter, options, result);
    }
    // "FW", 0, the board's version as an image header stores it, then four zero bytes.
    auto& image = collector.image();
    std::fill(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kImageHeaderBytes), 0);
    image[kMagicOffset] = kImageMagic[0];
    image[kMagicOffset + 1] = kImageMagic[1];
    image[kVersionOffset] =
        static_cast<std::uint8_t>((session.boardMajor() << 4) | (session.boardMinor() & 0x0F));
    if (TargetCheck check; !file.Commit(image, check)) {
        return Result(reporter, options, "file_not_written", kExitFailed,
                      TargetProblemText(options.backupPath, check));
    }
    return Result(reporter, options, "done", kExitDone,
                  std::string(kBackupWritten) + options.backupPath + " (firmware " +
                      Dotted(session.boardMajor(), session.boardMinor()) + ")",
                  {{"file", options.backupPath},
                   {"version", Dotted(session.boardMajor(), session.boardMinor())}});
}

int Write(UpdaterSession& session, Reporter& reporter, const Options& options) {
    if (!session.KeepGoing() || !session.Flash()) {
        return CoreFailure(reporter, options, session);
    }
    return Result(reporter, options, "done", kExitDone, std::string(kFlashCompleteText));
}

// --- Choosing the board.

LinkTarget TargetOf(const AdapterInfo& adapter) {
    if (!adapter.serialNumber.empty()) {
        return {LinkTarget::By::SerialNumber, adapter.serialNumber};
    }
    return {LinkTarget::By::Place, adapter.place};
}

// The board's name in the prefixes, the summary, the events and the backup's file name.
std::string BoardName(const AdapterInfo& adapter) {
    return adapter.serialNumber.empty() ? adapter.place : adapter.serialNumber;
}

std::string PlaceText(const AdapterInfo& adapter) {
    return adapter.placeAlias.empty() ? adapter.place
                                      : adapter.place + " (" + adapter.placeAlias + ")";
}

// "KORVO001  /dev/ttyUSB0 (/dev/serial/by-path/...)  Fendral Serial Link"
std::string AdapterLine(const AdapterInfo& adapter) {
    std::string line = (adapter.serialNumber.empty() ? "-" : adapter.serialNumber) + "  " +
                       PlaceText(adapter) + "  " + adapter.description;
    if (adapter.openElsewhere) {
        line += "  (" + std::string(kInUse) + ")";
    }
    return line;
}

nlohmann::ordered_json AdapterJson(const AdapterInfo& adapter) {
    return {{"serial", adapter.serialNumber},
            {"place", adapter.place},
            {"place_alias", adapter.placeAlias},
            {"description", adapter.description},
            {"in_use", adapter.openElsewhere}};
}

// What a probe found on one adapter.
struct ProbeResult {
    bool opened = false;
    bool loaderAnswers = false;
    std::string version;
};

ProbeResult ProbeAdapter(SerialDriver& driver, const AdapterInfo& adapter,
                         const std::vector<std::uint8_t>& image,
                         const std::atomic<bool>& interrupt) {
    std::ostringstream quiet;
    Reporter reporter(quiet, quiet, false, false);
    CliDriver cliDriver(driver, nullptr, interrupt);
    UpdaterSession session(cliDriver, image, reporter, interrupt);
    session.SetTarget(TargetOf(adapter));
    ProbeResult probe;
    if (!session.StartUp()) {
        probe.opened = session.box() && OutcomeOfBox(*session.box()).exitCode != kExitNoAdapter;
        return probe;
    }
    probe.opened = true;
    if (session.FindDevice()) {
        probe.loaderAnswers = true;
        probe.version = Dotted(session.boardMajor(), session.boardMinor());
    }
    return probe;
}

int List(const DriverFactory& makeDriver, Reporter& reporter, const Options& options,
         const std::vector<std::uint8_t>& image, const std::atomic<bool>& interrupt) {
    const std::shared_ptr<SerialDriver> driver = makeDriver();
    const AdapterList list = ListAdapters(*driver);
    if (list.status != kFtOk) {
        return Result(reporter, options, "listing_not_supported", kExitFailed,
                      std::string(kListingNotSupported));
    }
    for (const AdapterInfo& adapter : list.adapters) {
        std::string line = AdapterLine(adapter);
        nlohmann::ordered_json event = {{"event", "adapter"}};
        event.update(AdapterJson(adapter));
        if (options.probe) {
            const ProbeResult probe = ProbeAdapter(*driver, adapter, image, interrupt);
            line += "  " + (!probe.opened         ? std::string(kCannotOpen)
                            : probe.loaderAnswers ? std::string(kLoaderAnswers) + probe.version
                                                  : std::string(kNoLoaderAnswers));
            event["opened"] = probe.opened;
            event["loader"] = probe.loaderAnswers;
            if (probe.loaderAnswers) {
                event["version"] = probe.version;
            }
        }
        reporter.Data(line);
        reporter.Event(event);
    }
    if (list.adapters.empty()) {
        return Result(reporter, options, "no_adapter", kExitNoAdapter,
                      std::string(kNoAdapterAttached));
    }
    return Result(reporter, options, "done", kExitDone, "", {{"count", list.adapters.size()}});
}

// The adapter that --serial or --port names, or without either the one attached. Sets `exitCode`
// when the run must end here.
struct Selection {
    std::optional<LinkTarget> target;    // none: the first adapter found by description
    std::optional<AdapterInfo> adapter;  // the listing's entry for the adapter used, when known
    std::optional<int> exitCode;
};

Selection Select(SerialDriver& driver, Reporter& reporter, const Options& options) {
    Selection selection;
    const AdapterList list = ListAdapters(driver);
    const bool named = !options.serial.empty() || !options.port.empty();
    if (list.status != kFtOk) {
        if (named) {
            selection.exitCode = Result(reporter, options, "listing_not_supported", kExitNoAdapter,
                                        std::string(kListingNotSupported));
        }
        return selection;  // as ever: the first adapter found by description
    }
    if (named) {
        for (const AdapterInfo& adapter : list.adapters) {
            if (!options.serial.empty() && adapter.serialNumber == options.serial) {
                selection.target = LinkTarget{LinkTarget::By::SerialNumber, options.serial};
                selection.adapter = adapter;
                return selection;
            }
            if (!options.port.empty() &&
                (adapter.place == options.port || adapter.placeAlias == options.port)) {
                selection.target = LinkTarget{LinkTarget::By::Place, options.port};
                selection.adapter = adapter;
                return selection;
            }
        }
        const std::string message =
            options.serial.empty()
                ? std::string(kNoSuchPort) + options.port
                : std::string(kNoSuchSerialNumber) + options.serial + std::string(kIsNotAttached);
        selection.exitCode = Result(reporter, options, "no_adapter", kExitNoAdapter, message);
        return selection;
    }
    if (list.adapters.size() > 1) {
        std::string message(kSeveralAttached);
        nlohmann::ordered_json adapters = nlohmann::ordered_json::array();
        for (const AdapterInfo& adapter : list.adapters) {
            message += "\n  " + AdapterLine(adapter);
            adapters.push_back(AdapterJson(adapter));
        }
        selection.exitCode = Result(reporter, options, "several_adapters", kExitUsage, message,
                                    {{"adapters", adapters}});
    } else if (list.adapters.size() == 1) {
        selection.adapter = list.adapters.front();
    }
    // One adapter: the first found by description is that one. None: the start-up says so.
    return selection;
}

// --- One board, from the start-up on.

// The "adapter" event: the description and serial number of the adapter opened, from the listing
// when there is one; a driver without the listing calls opens by description and names no serial
// number.
nlohmann::ordered_json AdapterEvent(const std::optional<AdapterInfo>& listed,
                                    const UpdaterSession& session) {
    nlohmann::ordered_json event = {{"event", "adapter"}};
    if (listed && !listed->serialNumber.empty()) {
        event["serial"] = listed->serialNumber;
    }
    event["description"] = listed ? listed->description : session.adapterDescription();
    return event;
}

int RunBoard(const Options& options, std::vector<std::uint8_t> image, SerialDriver& driver,
             const std::optional<LinkTarget>& target, const std::optional<AdapterInfo>& listed,
             Reporter& reporter, std::ostream* trace, const std::atomic<bool>& interrupt,
             PendingFile* backupFile) {
    CliDriver cliDriver(driver, trace, interrupt);
    UpdaterSession session(cliDriver, std::move(image), reporter, interrupt);
    session.SetTarget(target);
    session.SetInterruptCount(options.interruptCount);

    if (!session.StartUp()) {
        return CoreFailure(reporter, options, session);
    }
    reporter.Event(AdapterEvent(listed, session));
    if (!session.FindDevice()) {
        return CoreFailure(reporter, options, session);
    }
    const std::string board = Dotted(session.boardMajor(), session.boardMinor());
    const std::string carried = Dotted(session.imageMajor(), session.imageMinor());
    reporter.Event({{"event", "versions"}, {"board", board}, {"image", carried}});

    if (options.command == "info") {
        reporter.Data("board " + board);
        reporter.Data("image " + carried);
        return Result(reporter, options, "done", kExitDone, "",
                      {{"board", board}, {"image", carried}});
    }
    if (options.command == "write" || options.command == "restore") {
        reporter.Message(std::string(kFirmwarePrefix) +
                         VersionText(session.boardMajor(), session.boardMinor()) +
                         std::string(kUpgradingToInfix) +
                         VersionText(session.imageMajor(), session.imageMinor()));
        return Write(session, reporter, options);
    }
    if (options.command == "verify") {
        return Verify(session, reporter, options);
    }
    return Backup(session, reporter, options, *backupFile);
}

// Checks the backup's file before any adapter is opened, by creating its temporary file: nullptr
// after a result.
std::unique_ptr<PendingFile> BackupFile(Reporter& reporter, const Options& options,
                                        const std::string& path, int& exitCode) {
    TargetCheck check;
    auto file = PendingFile::Create(path, options.force, check);
    if (!file) {
        exitCode = Result(reporter, options, "file_refused", kExitFileRefused,
                          TargetProblemText(path, check));
    }
    return file;
}

// --- Every board at once.

// How bad an exit code is, for the overall one: 7, then a stopping signal, then 1, 4, 3, 6 and
// 0.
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
        default:
            return 4;
    }
}

// Each board's name for its files in a folder: its serial number, else the name of its port's
// stable link (/dev/serial/by-path/NAME), else "adapter-N" by its place in the listing; made safe,
// so that no name a device gives leads out of the folder, and different for every board.
std::vector<std::string> FileNamesOf(const std::vector<AdapterInfo>& adapters) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        std::string name = SafeFileName(adapters[i].serialNumber);
        if (name.empty()) {
            name = SafeFileName(std::filesystem::path(adapters[i].placeAlias).filename().string());
        }
        if (name.empty()) {
            name = std::string(kAdapterFilePrefix) + std::to_string(i + 1);
        }
        while (std::find(names.begin(), names.end(), name) != names.end()) {
            name += '-';
            name += std::to_string(i + 1);
        }
        names.push_back(std::move(name));
    }
    return names;
}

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

int RunAll(const DriverFactory& makeDriver, Reporter& reporter, const Options& options,
           const std::vector<std::uint8_t>& image, std::ostream& out, std::ostream& err,
           const std::atomic<bool>& interrupt, bool redrawLines) {
    AdapterList list;
    {
        const std::shared_ptr<SerialDriver> lister = makeDriver();
        list = ListAdapters(*lister);
    }
    if (list.status != kFtOk) {
        return Result(reporter, options, "listing_not_supported", kExitNoAdapter,
                      std::string(kListingNotSupported));
    }
    if (list.adapters.empty()) {
        return Result(reporter, options, "no_adapter", kExitNoAdapter,
                      std::string(kNoAdapterAttached));
    }
    if (options.command == "backup") {
        std::error_code code;
        const auto type = std::filesystem::status(options.backupPath, code).type();
        if (type != std::filesystem::file_type::directory) {
            return Result(
                reporter, options, "file_refused", kExitFileRefused,
                options.backupPath + ": " +
                    std::string(type == std::filesystem::file_type::not_found ? kFolderNotFound
                                                                              : kNotAFolder));
        }
    }
    const std::vector<std::string> fileNames = FileNamesOf(list.adapters);

    // Every file is checked, and every driver made, before any board is touched.
    std::vector<BoardRun> boards(list.adapters.size());
    for (std::size_t i = 0; i < boards.size(); ++i) {
        BoardRun& run = boards[i];
        run.adapter = list.adapters[i];
        run.name = BoardName(run.adapter);
        run.options = options;
        if (options.command == "backup") {
            run.options.backupPath =
                (std::filesystem::path(options.backupPath) / (fileNames[i] + ".bin")).string();
            int exitCode = kExitFileRefused;
            run.backupFile = BackupFile(reporter, options, run.options.backupPath, exitCode);
            if (!run.backupFile) {
                return exitCode;
            }
        }
        if (!options.tracePath.empty()) {
            const std::string path = options.tracePath + "." + fileNames[i];
            run.trace = std::make_unique<std::ofstream>();
            if (std::optional<int> exitCode =
                    OpenTrace(*run.trace, path, reporter, options, interrupt)) {
                return *exitCode;
            }
        }
        run.driver = makeDriver();
    }
    if (interrupt.load()) {
        return Stopped(reporter, options);
    }

    std::mutex lock;
    std::vector<std::string> prefixes;
    for (const BoardRun& run : boards) {
        prefixes.push_back(run.name + ": ");
    }
    BoardLines lines(err, prefixes);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < boards.size(); ++i) {
            threads.emplace_back([&run = boards[i], i, &lock, &out, &err, &image, &interrupt,
                                  &reporter, &lines, redrawLines] {
                const auto start = std::chrono::steady_clock::now();
                LineSink outSink(out, lock, reporter.json() ? "" : run.name + ": ");
                LineSink errSink(err, lock, run.name + ": ");
                BoardLineSink terminalSink(lines, i);
                std::ostream boardOut(&outSink);
                std::ostream boardErr(redrawLines ? static_cast<std::streambuf*>(&terminalSink)
                                                  : &errSink);
                Reporter boardReporter(boardOut, boardErr, reporter.json(),
                                       redrawLines && !reporter.json());
                boardReporter.SetSerial(
                    run.adapter.serialNumber.empty() ? run.name : run.adapter.serialNumber);
                run.exitCode =
                    RunBoard(run.options, image, *run.driver, TargetOf(run.adapter), run.adapter,
                             boardReporter, run.trace.get(), interrupt, run.backupFile.get());
                run.outcome = boardReporter.outcome();
                run.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            });
        }
    }

    // The summary: one line per board, then the overall result.
    int worst = kExitDone;
    std::string worstOutcome = "done";
    int done = 0;
    std::size_t width = 6;
    for (const BoardRun& run : boards) {
        width = std::max(width, run.name.size());
    }
    char line[256];
    std::snprintf(line, sizeof line, "%-*s  %-20s  %s", static_cast<int>(width), "serial",
                  "outcome", "time");
    reporter.Data(line);
    nlohmann::ordered_json summary = nlohmann::ordered_json::array();
    for (const BoardRun& run : boards) {
        std::snprintf(line, sizeof line, "%-*s  %-20s  %.1f s", static_cast<int>(width),
                      run.name.c_str(), run.outcome.c_str(), run.seconds);
        reporter.Data(line);
        summary.push_back({{"serial", run.name},
                           {"outcome", run.outcome},
                           {"exit_code", run.exitCode},
                           {"seconds", run.seconds}});
        if (Severity(run.exitCode) > Severity(worst)) {
            worst = run.exitCode;
            worstOutcome = run.outcome;
        }
        done += run.exitCode == kExitDone ? 1 : 0;
    }
    return Result(reporter, options, worstOutcome, worst,
                  std::to_string(done) + std::string(kBoardsOf) + std::to_string(boards.size()) +
                      std::string(kBoardsDone),
                  {{"boards", summary}});
}

}  // namespace

int RunKorvoFlash(const std::vector<std::string>& args, const DriverFactory& makeDriver,
                  std::ostream& out, std::ostream& err, const RunSettings& settings) {
    Options options;
    CLI::App app{std::string(kDescription), std::string(kProgramName)};
    app.set_version_flag("--version",
                         std::string(kProgramName) + " " + std::string(kProgramVersionText));
    app.add_flag("--json", options.json,
                 "Machine-readable output: one JSON object a line on stdout, each with an "
                 "\"event\" key, the last one the result");
    app.add_option("--trace", options.tracePath,
                   "Write every driver call and every byte to FILE, for bug reports (with --all: "
                   "FILE.SERIAL for each board)")
        ->type_name("FILE");
    app.add_option("--serial", options.serial,
                   "Use the adapter with serial number S (as list prints it)")
        ->type_name("S");
    app.add_option("--port", options.port,
                   "Use the adapter at P: its device node or /dev/serial/by-path name on Linux, "
                   "its location id on Windows (as list prints it)")
        ->type_name("P");
    app.require_subcommand(1);
    app.footer(std::string(kExitCodes));

    const auto addImage = [&](CLI::App* command) {
        command
            ->add_option("--image", options.imagePath,
                         "Use the image in FILE (plain 131,080 bytes or scrambled 524,320 "
                         "bytes) instead of the carried one")
            ->type_name("FILE");
    };
    const auto addAll = [&](CLI::App* command) {
        command->add_flag("--all", options.all,
                          "Every attached board at once, each on its own link, with a summary "
                          "table at the end");
    };
    CLI::App* list = app.add_subcommand(
        "list", "List the attached adapters: serial number, place and description");
    list->add_flag("--probe", options.probe,
                   "Also open each adapter and say whether a loader answers, and its version");
    CLI::App* info = app.add_subcommand(
        "info", "Print the board's firmware version and the version of the image it would write");
    addImage(info);
    CLI::App* write = app.add_subcommand(
        "write",
        "Write the image into the board, as the window's update does: blocks 1 to 62, "
        "the boot block last, every block read back");
    addImage(write);
    addAll(write);
    CLI::App* verify = app.add_subcommand(
        "verify", "Read blocks 0 to 62 back and compare them with the image; writes nothing");
    addImage(verify);
    addAll(verify);
    CLI::App* backup =
        app.add_subcommand("backup",
                           "Read blocks 0 to 62 into the image file FILE (plain form); with "
                           "--all, into FOLDER/SERIAL.bin for each board");
    backup->add_option("FILE", options.backupPath, "The backup file")->required();
    backup->add_flag("--force", options.force, "Replace FILE when it exists");
    addAll(backup);
    CLI::App* restore =
        app.add_subcommand("restore", "Write the image in FILE (e.g. a backup) into the board");
    restore->add_option("FILE", options.imagePath, "The image file")->required();
    const std::vector<CLI::App*> commands{list, info, write, verify, backup, restore};
    for (CLI::App* command : commands) {
        command->fallthrough();  // --json, --trace, --serial and --port after the command word
    }

    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, err);
        return code == 0 ? kExitDone : kExitUsage;
    }
    for (CLI::App* command : commands) {
        if (command->parsed()) {
            options.command = command->get_name();
        }
    }

    options.interruptCount = settings.interruptCount;
    options.interruptExitCode = settings.interruptExitCode;
    Reporter reporter(out, err, options.json, settings.terminal && !options.json);
    static const std::atomic<bool> kNeverInterrupted{false};
    const std::atomic<bool>& interrupt =
        settings.interrupt != nullptr ? *settings.interrupt : kNeverInterrupted;

    if (!options.serial.empty() && !options.port.empty()) {
        reporter.Message(kSerialAndPort);
        return kExitUsage;
    }
    if (options.all && (!options.serial.empty() || !options.port.empty())) {
        reporter.Message(kAllWithSelection);
        return kExitUsage;
    }

    std::vector<std::uint8_t> image(settings.carriedImage.begin(), settings.carriedImage.end());
    if (options.command == "list") {
        return List(makeDriver, reporter, options, image, interrupt);
    }

    std::ofstream trace;
    if (!options.tracePath.empty() && !options.all) {
        if (std::optional<int> exitCode =
                OpenTrace(trace, options.tracePath, reporter, options, interrupt)) {
            return *exitCode;
        }
    }

    // Every file is checked before the adapter is opened.
    if (!options.imagePath.empty()) {
        ImageFile file = ReadImageFile(options.imagePath);
        if (!file.ok) {
            return Result(reporter, options, "image_refused", kExitFileRefused, file.error);
        }
        image = std::move(file.scrambled);
    }
    if (options.all) {
        return RunAll(makeDriver, reporter, options, image, out, err, interrupt,
                      settings.terminal && settings.redrawLines);
    }
    std::unique_ptr<PendingFile> backupFile;
    if (options.command == "backup") {
        int exitCode = kExitFileRefused;
        backupFile = BackupFile(reporter, options, options.backupPath, exitCode);
        if (!backupFile) {
            return exitCode;
        }
    }
    if (interrupt.load()) {
        return Stopped(reporter, options);
    }

    const std::shared_ptr<SerialDriver> driver = makeDriver();
    const Selection selection = Select(*driver, reporter, options);
    if (selection.exitCode) {
        return *selection.exitCode;
    }
    return RunBoard(options, std::move(image), *driver, selection.target, selection.adapter,
                    reporter, trace.is_open() ? &trace : nullptr, interrupt, backupFile.get());
}

int RunKorvoFlash(const std::vector<std::string>& args, SerialDriver& driver, std::ostream& out,
                  std::ostream& err, const RunSettings& settings) {
    const DriverFactory sameDriver = [&driver] {
        return std::shared_ptr<SerialDriver>(&driver, [](SerialDriver*) {});
    };
    return RunKorvoFlash(args, sameDriver, out, err, settings);
}

}  // namespace korvo::cli
