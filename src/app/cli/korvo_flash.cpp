// korvo-flash's commands: info, write, verify, backup and restore, each from the window's
// start-up and device check on, and the files they read and write.
#include "app/cli/korvo_flash.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>

#include "app/cli/cli_driver.h"
#include "app/cli/image_file.h"
#include "app/cli/reporter.h"
#include "app/cli/updater_session.h"
#include "image/image_format.h"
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
    bool json = false;
    bool force = false;
};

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
    reporter.Event(event);
    return exitCode;
}

// How a core operation that did not go through ended.
int CoreFailure(Reporter& reporter, const Options& options, const UpdaterSession& session) {
    if (session.stopped()) {
        return Result(reporter, options, "interrupted", kExitInterrupted,
                      std::string(kStoppedNothingWritten));
    }
    if (session.box()) {
        const CoreBox& box = *session.box();
        const BoxOutcome outcome = OutcomeOfBox(box);
        const std::string words = box.title.empty() ? box.text : box.title + " - " + box.text;
        return Result(reporter, options, outcome.outcome, outcome.exitCode, words,
                      {{"title", box.title}, {"text", box.text}});
    }
    return Result(reporter, options, "failed", kExitFailed, "the operation did not complete");
}

// The backup's file: a temporary file beside the target, renamed over it once all is written,
// removed when the backup does not complete.
class PendingFile {
public:
    explicit PendingFile(std::filesystem::path target) : m_target(std::move(target)) {
        std::random_device seed;
        const auto suffix = std::to_string(seed() % 1'000'000);
        m_temporary = m_target.parent_path() /
                      ("." + m_target.filename().string() + ".korvo-flash-" + suffix);
        m_stream.open(m_temporary, std::ios::binary | std::ios::trunc);
        m_open = m_stream.is_open();
    }
    ~PendingFile() { Discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool open() const { return m_open; }

    bool Commit(std::span<const std::uint8_t> bytes) {
        m_stream.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        m_stream.flush();
        const bool written = m_stream.good();
        m_stream.close();
        if (!written || m_stream.fail()) {
            Discard();
            return false;
        }
        std::error_code code;
        std::filesystem::rename(m_temporary, m_target, code);
        if (code) {
            Discard();
            return false;
        }
        m_open = false;
        return true;
    }

    void Discard() {
        if (m_open) {
            m_stream.close();
            std::error_code code;
            std::filesystem::remove(m_temporary, code);
            m_open = false;
        }
    }

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::ofstream m_stream;
    bool m_open = false;
};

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
        return Result(reporter, options, "interrupted", kExitInterrupted, std::string(kStopped));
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
    if (!file.Commit(image)) {
        return Result(reporter, options, "file_not_written", kExitFailed,
                      options.backupPath + ": " + std::string(kBackupNotWritable) +
                          "the file could not be written");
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

}  // namespace

int RunKorvoFlash(const std::vector<std::string>& args, SerialDriver& driver, std::ostream& out,
                  std::ostream& err, const RunSettings& settings) {
    Options options;
    CLI::App app{std::string(kDescription), std::string(kProgramName)};
    app.set_version_flag("--version",
                         std::string(kProgramName) + " " + std::string(kProgramVersionText));
    app.add_flag("--json", options.json,
                 "Machine-readable output: one JSON object a line on stdout, each with an "
                 "\"event\" key, the last one the result");
    app.add_option("--trace", options.tracePath,
                   "Write every driver call and every byte to FILE, for bug reports")
        ->type_name("FILE");
    app.require_subcommand(1);
    app.footer(std::string(kExitCodes));

    const auto addImage = [&](CLI::App* command) {
        command
            ->add_option("--image", options.imagePath,
                         "Use the image in FILE (plain 131,080 bytes or scrambled 524,320 "
                         "bytes) instead of the carried one")
            ->type_name("FILE");
    };
    CLI::App* info = app.add_subcommand(
        "info", "Print the board's firmware version and the version of the image it would write");
    addImage(info);
    CLI::App* write = app.add_subcommand(
        "write",
        "Write the image into the board, as the window's update does: blocks 1 to 62, "
        "the boot block last, every block read back");
    addImage(write);
    CLI::App* verify = app.add_subcommand(
        "verify", "Read blocks 0 to 62 back and compare them with the image; writes nothing");
    addImage(verify);
    CLI::App* backup =
        app.add_subcommand("backup", "Read blocks 0 to 62 into the image file FILE (plain form)");
    backup->add_option("FILE", options.backupPath, "The backup file")->required();
    backup->add_flag("--force", options.force, "Replace FILE when it exists");
    CLI::App* restore =
        app.add_subcommand("restore", "Write the image in FILE (e.g. a backup) into the board");
    restore->add_option("FILE", options.imagePath, "The image file")->required();
    for (CLI::App* command : {info, write, verify, backup, restore}) {
        command->fallthrough();  // --json and --trace after the command word
    }

    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, err);
        return code == 0 ? kExitDone : kExitUsage;
    }
    for (CLI::App* command : {info, write, verify, backup, restore}) {
        if (command->parsed()) {
            options.command = command->get_name();
        }
    }

    Reporter reporter(out, err, options.json, settings.terminal && !options.json);

    std::ofstream trace;
    if (!options.tracePath.empty()) {
        trace.open(options.tracePath, std::ios::trunc);
        if (!trace.is_open()) {
            reporter.Message(options.tracePath + ": the trace file cannot be written");
            return kExitUsage;
        }
    }

    // Every file is checked before the adapter is opened.
    std::vector<std::uint8_t> image(settings.carriedImage.begin(), settings.carriedImage.end());
    if (!options.imagePath.empty()) {
        ImageFile file = ReadImageFile(options.imagePath);
        if (!file.ok) {
            return Result(reporter, options, "image_refused", kExitFileRefused, file.error);
        }
        image = std::move(file.scrambled);
    }
    std::unique_ptr<PendingFile> backupFile;
    if (options.command == "backup") {
        std::error_code code;
        const auto status = std::filesystem::status(options.backupPath, code);
        if (status.type() == std::filesystem::file_type::directory) {
            return Result(reporter, options, "file_refused", kExitFileRefused,
                          options.backupPath + ": " + std::string(kIsAFolder));
        }
        if (std::filesystem::exists(status) && !options.force) {
            return Result(reporter, options, "file_refused", kExitFileRefused,
                          options.backupPath + ": " + std::string(kBackupExists));
        }
        backupFile = std::make_unique<PendingFile>(options.backupPath);
        if (!backupFile->open()) {
            return Result(reporter, options, "file_refused", kExitFileRefused,
                          options.backupPath + ": " + std::string(kBackupNotWritable) +
                              "its folder does not take a new file");
        }
    }

    static const std::atomic<bool> kNeverInterrupted{false};
    const std::atomic<bool>& interrupt =
        settings.interrupt != nullptr ? *settings.interrupt : kNeverInterrupted;
    CliDriver cliDriver(driver, trace.is_open() ? &trace : nullptr, interrupt);
    UpdaterSession session(cliDriver, std::move(image), reporter, interrupt);

    if (!session.StartUp()) {
        return CoreFailure(reporter, options, session);
    }
    reporter.Event({{"event", "adapter"}, {"description", session.adapterDescription()}});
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

}  // namespace korvo::cli
