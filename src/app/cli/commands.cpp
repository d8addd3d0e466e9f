// The commands on one board, over the updater's core: the window's start-up and device check,
// then the flash or the read-back of blocks 0 to 62, and the outcome in the window's words.
#include "app/cli/commands.h"

#include <algorithm>
#include <array>
#include <map>

#include "app/cli/backup_file.h"
#include "app/cli/cli_driver.h"
#include "image/image_digest.h"
#include "image/image_format.h"
#include "state/flash_layout.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"
#include "update/flash_sequence.h"
#include "update/read_back.h"

namespace korvo::cli {
namespace {

// The names of the programs that hold a port, or words for one that does not show.
std::string HoldersText(const std::vector<PortHolder>& holders) {
    // An empty list is a normal case: ProblemOf can report a port in use from the driver's listing
    // alone, with no holder known.
    if (holders.empty()) {
        return std::string(kAnotherProgram);
    }
    std::string text;
    for (const PortHolder& holder : holders) {
        const std::string one =
            FillIn(kPortHolder,
                   {{"name", holder.name.empty() ? std::string(kUnnamedProgram) : holder.name},
                    {"pid", std::to_string(holder.pid)}});
        // Joins from the left, one holder per turn: for A, B and C the text is A, then A with B,
        // then that whole text with C as the next. The pattern kPortHolders therefore has to read
        // well when its first part is already a joined list.
        text = text.empty() ? one : FillIn(kPortHolders, {{"first", text}, {"next", one}});
    }
    return text;
}

}  // namespace

// The diagnosis is optional twice over: the pointer may be null, or it may point to an empty
// function. Either way a default PortProblem is the starting point, and the adapter's own listing
// can still refine it.
PortProblem ProblemOf(const AdapterInfo& adapter, const PortDiagnosis* diagnose) {
    PortProblem problem = diagnose != nullptr && *diagnose ? (*diagnose)(adapter) : PortProblem{};
    // The listing fills in only where the diagnosis came to nothing; a finding such as
    // PermissionDenied stands even when the adapter is also marked as open elsewhere.
    if (problem.kind == PortProblem::Kind::Unknown && adapter.openElsewhere) {
        problem.kind = PortProblem::Kind::InUse;  // the driver's listing says so, naming no one
    }
    return problem;
}

std::string CannotOpenLine(const std::string& line, const PortProblem& problem) {
    switch (problem.kind) {
        case PortProblem::Kind::PermissionDenied:
            return FillIn(kCannotOpenPermission, {{"adapter", line}});
        case PortProblem::Kind::InUse:
            return FillIn(kCannotOpenInUse,
                          {{"adapter", line}, {"holders", HoldersText(problem.holders)}});
        // Leaves the switch for the general line below. Naming this case instead of using a
        // default lets a compiler warn when a new kind is added and not handled here.
        case PortProblem::Kind::Unknown:
            break;
    }
    return FillIn(kCannotOpen, {{"adapter", line}});
}

namespace {

// Why the link would not open, as far as the system shows it: the outcome and what to do.
std::pair<BoxOutcome, std::string> NoAdapterAdvice(const BoardTarget& board) {
    // Without a listed adapter there is no port to diagnose or to name, so the general advice is
    // all that can be given.
    if (!board.listed) {
        return {{"no_adapter", kExitNoAdapter}, std::string(kNoAdapterAdvice)};
    }
    const std::string& port = board.listed->place;
    // The diagnosis is made here, once the link has failed to open, and not taken from an earlier
    // listing. Whatever it finds, the exit code stays kExitNoAdapter; just the outcome's name and
    // the advice change.
    const PortProblem problem = ProblemOf(*board.listed, board.diagnose);
    switch (problem.kind) {
        case PortProblem::Kind::PermissionDenied:
            return {{"permission_denied", kExitNoAdapter},
                    FillIn(kPermissionDeniedAdvice,
                           {{"port", port},
                            {"group", problem.group.empty() ? std::string(kSerialPortGroup)
                                                            : problem.group}})};
        case PortProblem::Kind::InUse:
            return {
                {"adapter_in_use", kExitNoAdapter},
                FillIn(kInUseAdvice, {{"port", port}, {"holders", HoldersText(problem.holders)}})};
        case PortProblem::Kind::Unknown:
            break;
    }
    return {{"no_adapter", kExitNoAdapter}, std::string(kNoAdapterAdvice)};
}

// How a core operation that did not go through ended.
int CoreFailure(Reporter& reporter, const Options& options, const UpdaterSession& session,
                const BoardTarget& board) {
    // A stop is looked for first, because WriteOnBoard and RunBoard come here both for a stop and
    // for a failure, and a stopped run must not be reported as a failed one.
    if (session.stopped()) {
        return Stopped(reporter, options);
    }
    // With no box from the core there are no words to pass on, so a general text stands in. This
    // check also guards the dereference below.
    if (!session.box()) {
        return Result(reporter, options, "failed", kExitFailed, std::string(kDidNotComplete));
    }
    const CoreBox& box = *session.box();
    // This is the starting outcome; the branches below replace it when more is known about the
    // cause.
    BoxOutcome outcome = OutcomeOf(session.outcome());
    std::string words = box.title.empty()
                            ? box.text
                            : FillIn(kBoxWords, {{"title", box.title}, {"text", box.text}});
    // The window's words for a link that would not open, then why and what to do; for a block
    // that failed, what happened: a board that fell silent, or an adapter that went away. A box
    // that warns not to power off keeps its code.
    if (session.outcome() == UpdateOutcome::NoAdapter) {
        auto [found, advice] = NoAdapterAdvice(board);
        outcome = found;
        words = FillIn(kWordsThenMore, {{"words", words}, {"more", advice}});
    } else if (outcome.exitCode == kExitFailed) {
        // Only the general failure code is refined. The adapter is asked about before the board,
        // so when both hold, the run ends as adapter_gone with kExitNoBoard, while a silent board
        // keeps kExitFailed.
        if (session.adapterGone()) {
            outcome = {"adapter_gone", kExitNoBoard};
            words = FillIn(kWordsThenMore, {{"words", words}, {"more", kAdapterGoneWords}});
        } else if (session.boardFellSilent()) {
            outcome = {"board_stopped_answering", kExitFailed};
            words =
                FillIn(kWordsThenMore, {{"words", words}, {"more", kBoardStoppedAnsweringWords}});
        }
    }
    // The event carries the box's title and text as the core gave them, without the advice that
    // was added to the words above.
    nlohmann::ordered_json extra = {{"title", box.title}, {"text", box.text}};
    // The block is named for these three outcomes alone; for the others the key is left out, so a
    // reader of the event must not count on it.
    if (const UpdateOutcome core = session.outcome(); core == UpdateOutcome::WriteFailed ||
                                                      core == UpdateOutcome::VerifyFailed ||
                                                      core == UpdateOutcome::BootBlockAtRisk) {
        extra["block"] = session.workingBlock();  // the block whose exchange failed last
    }
    return Result(reporter, options, outcome.outcome, outcome.exitCode, words, extra);
}

// The read-back's blocks as verify and backup take them.
class BlockCollector : public ReadBackListener {
public:
    // Keeps references to the session and the reporter, so both must outlive the collector.
    // Progress starts here, and the function that owns the collector must call EndProgress once
    // the read-back returns.
    BlockCollector(UpdaterSession& session, Reporter& reporter, bool verify)
        : m_session(session), m_reporter(reporter), m_verify(verify) {
        m_image.fill(kErasedByte);  // past the blocks read: the flash's erased value
        reporter.StartProgress(verify ? kVerifyingProgress : kReadingProgress, kUpdatedBlocks);
    }

    // Lets the read-back ask the session whether to go on, so a stop request can end it before the
    // last block.
    bool KeepReading() override { return m_session.KeepGoing(); }

    void BlockRead(int block, std::span<const std::uint8_t> bytes, bool matchesImage,
                   int failedReads) override {
        const std::int32_t address = DeviceAddressOfBlock(block);
        // Places the block where it belongs in an image, whatever order blocks arrive in. There is
        // no bounds check: the offset plus the size of the bytes must stay within kImageBytes.
        std::copy(bytes.begin(), bytes.end(), m_image.begin() + ImageOffsetOfBlock(block));
        // Keyed by block, so a block reported again replaces its earlier answer instead of being
        // listed twice.
        m_differs[block] = !matchesImage;
        // A block that needed more than one attempt gets this event ahead of its own block event.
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
        // A backup has nothing to compare with, so its events carry no "equal" key.
        if (m_verify) {
            event["equal"] = matchesImage;
        }
        m_reporter.Event(event);
        ++m_count;
        const std::string_view line = !m_verify      ? kBlockRead
                                      : matchesImage ? kBlockEqual
                                                     : kBlockDiffersProgress;
        // The count is of calls, not of distinct blocks, so it is capped to keep the progress from
        // passing its total.
        m_reporter.Progress(
            std::min(m_count, kUpdatedBlocks),
            FillIn(line, {{"block", std::to_string(block)}, {"address", std::to_string(address)}}));
    }

    // The blocks that differ from the image, in order.
    std::vector<int> Differing() const {
        std::vector<int> blocks;
        // The map iterates by ascending key, which gives the order: if block 7 and then block 2
        // were found to differ, the result is 2, 7.
        for (const auto& [block, differs] : m_differs) {
            if (differs) {
                blocks.push_back(block);
            }
        }
        return blocks;
    }
    // Gives out the collector's own array, not a copy, so that BackupOnBoard can write the header
    // in place. The reference is valid only as long as the collector.
    std::array<std::uint8_t, kImageBytes>& image() { return m_image; }

private:
    UpdaterSession& m_session;
    Reporter& m_reporter;
    bool m_verify;
    std::array<std::uint8_t, kImageBytes> m_image{};
    std::map<int, bool> m_differs;
    int m_count = 0;
};

// For a read-back whose outcome is not Done. The stop is tested first, then a failed adapter,
// which ends with kExitNoBoard; what remains is a block that could not be read, reported with its
// number, address and the attempts allowed per block.
int ReadBackFailure(Reporter& reporter, const Options& options, const ReadBackResult& result) {
    if (result.outcome == ReadBackOutcome::Stopped) {
        return Result(reporter, options, "interrupted", StoppedExitCode(options),
                      StoppedText(kStopped, options));
    }
    if (result.adapterFailed) {
        return Result(reporter, options, "connection_failure", kExitNoBoard,
                      FillIn(kBoxWords, {{"title", kConnectionFailureTitle},
                                         {"text", kConnectionFailureText}}),
                      {{"block", result.failedBlock}});
    }
    return Result(
        reporter, options, "read_failed", kExitFailed,
        FillIn(kReadFailed, {{"block", std::to_string(result.failedBlock)},
                             {"address", AddressText(DeviceAddressOfBlock(result.failedBlock))},
                             {"attempts", std::to_string(kAttemptsPerBlock)}}),
        {{"block", result.failedBlock}});
}

// The "adapter" event: the description and serial number of the adapter opened, from the listing
// when there is one; a driver without the listing calls opens by description and names no serial
// number.
nlohmann::ordered_json AdapterEvent(const std::optional<AdapterInfo>& listed,
                                    const UpdaterSession& session) {
    nlohmann::ordered_json event = {{"event", "adapter"}};
    // An unknown serial number is left out of the event instead of being written as an empty
    // string.
    if (listed && !listed->serialNumber.empty()) {
        event["serial"] = listed->serialNumber;
    }
    event["description"] = listed ? listed->description : session.adapterDescription();
    return event;
}

std::string BoardVersion(const UpdaterSession& session) {
    return Dotted(session.boardMajor(), session.boardMinor());
}

std::string ImageVersion(const UpdaterSession& session) {
    return Dotted(session.imageMajor(), session.imageMinor());
}

// The SHA-256 of the image the device check loaded.
std::string ImageSha256(const UpdaterSession& session) {
    // The digest is worked out anew on each call over the whole image, which is why InfoOnBoard
    // keeps it in a variable for its two uses.
    return Sha256Hex(session.image().data(), session.image().size());
}

}  // namespace

// Reports what the device check already learned, without reading or writing a block. The same
// three strings go out as lines of data and as fields of the result, so the two forms cannot
// disagree; the result's own text is empty.
int InfoOnBoard(BoardContext& board) {
    const std::string boardVersion = BoardVersion(board.session);
    const std::string imageVersion = ImageVersion(board.session);
    const std::string imageSha256 = ImageSha256(board.session);
    board.reporter.Data(FillIn(kBoardVersion, {{"version", boardVersion}}));
    board.reporter.Data(FillIn(kImageVersion, {{"version", imageVersion}}));
    board.reporter.Data(FillIn(kImageSha256, {{"sha256", imageSha256}}));
    return Result(
        board.reporter, board.options, "done", kExitDone, "",
        {{"board", boardVersion}, {"image", imageVersion}, {"image_sha256", imageSha256}});
}

int WriteOnBoard(BoardContext& board) {
    board.reporter.Message(FillIn(kUpdating, {{"board", BoardVersion(board.session)},
                                              {"image", ImageVersion(board.session)}}));
    // Asks about a stop before the first write, so that a request made during the device check
    // leaves the flash untouched. CoreFailure then tells a stop from a failure through the
    // session.
    if (!board.session.KeepGoing() || !board.session.Flash()) {
        return CoreFailure(board.reporter, board.options, board.session, *board.target);
    }
    return Result(board.reporter, board.options, "done", kExitDone,
                  std::string(kFlashCompleteText));
}

// A difference is an outcome of its own with its own exit code, kExitDiffers, and not a failure;
// ReadBackFailure is for a read-back that did not finish.
int VerifyOnBoard(BoardContext& board) {
    BlockCollector collector(board.session, board.reporter, true);
    const ReadBackResult result = board.session.ReadBack(collector, true);
    // Progress ends before the outcome is looked at, so that it is closed on both paths before
    // further lines are printed.
    board.reporter.EndProgress();
    if (result.outcome != ReadBackOutcome::Done) {
        return ReadBackFailure(board.reporter, board.options, result);
    }
    const std::vector<int> differing = collector.Differing();
    // Made an array explicitly: a default JSON value is null, and differing_blocks would then be
    // null instead of an empty list when the board equals the image.
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (const int block : differing) {
        const std::int32_t address = DeviceAddressOfBlock(block);
        board.reporter.Data(FillIn(
            kBlockDiffers, {{"block", std::to_string(block)}, {"address", AddressText(address)}}));
        blocks.push_back({{"block", block}, {"device_address", address}});
    }
    if (differing.empty()) {
        return Result(board.reporter, board.options, "equal", kExitDone, std::string(kVerifyEqual),
                      {{"differing_blocks", blocks}});
    }
    return Result(board.reporter, board.options, "differs", kExitDiffers,
                  FillIn(kVerifyDiffers, {{"count", std::to_string(differing.size())},
                                          {"total", std::to_string(kUpdatedBlocks)}}),
                  {{"differing_blocks", blocks}});
}

// Gathers the blocks in memory and commits the file only after a complete read-back; a failed or
// stopped one discards it. The context's backupFile must not be null here.
int BackupOnBoard(BoardContext& board) {
    BlockCollector collector(board.session, board.reporter, false);
    const ReadBackResult result = board.session.ReadBack(collector, false);
    board.reporter.EndProgress();
    if (result.outcome != ReadBackOutcome::Done) {
        board.backupFile->Discard();
        return ReadBackFailure(board.reporter, board.options, result);
    }
    // "FW", 0, the board's version as an image header stores it, then four zero bytes.
    auto& image = collector.image();
    // Clearing the whole header has to come before the fields are set, or it would wipe them.
    std::fill(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kImageHeaderBytes), 0);
    image[kMagicOffset] = kImageMagic[0];
    image[kMagicOffset + 1] = kImageMagic[1];
    // Major goes in the high four bits and minor in the low four, so each has room for 0 to 15.
    // Version 2.5 gives 2 << 4 = 32, and 32 | 5 = 37, which is 0x25.
    image[kVersionOffset] = static_cast<std::uint8_t>((board.session.boardMajor() << 4) |
                                                      (board.session.boardMinor() & 0x0F));
    const std::string& path = board.options.backupPath;
    // Commit fills in the check when it refuses, and the check supplies the reason in the message.
    if (TargetCheck check; !board.backupFile->Commit(image, check)) {
        return Result(board.reporter, board.options, "file_not_written", kExitFailed,
                      TargetProblemText(path, check));
    }
    const std::string version = BoardVersion(board.session);
    return Result(board.reporter, board.options, "done", kExitDone,
                  FillIn(kBackupWritten, {{"path", path}, {"version", version}}),
                  {{"file", path}, {"version", version}});
}

int StationOnBoard(BoardContext& board) {
    return board.options.verifyOnly ? VerifyOnBoard(board) : WriteOnBoard(board);
}

// Takes one board from opening the link to its result. The image is taken by value and moved into
// the session, which holds it from then on.
int RunBoard(const Options& options, std::vector<std::uint8_t> image, const BoardTarget& board,
             Reporter& reporter, const std::atomic<bool>& interrupt) {
    BoardRow row(board.record, board.listed, board.label);
    CliDriver cliDriver(board.driver, board.trace, interrupt);
    // Declared after cliDriver, so it is destroyed first and never outlives the driver it was
    // given.
    UpdaterSession session(cliDriver, std::move(image), reporter, interrupt);
    session.SetTarget(board.target);
    session.SetInterruptCount(options.interruptCount);
    // Set once StartUp succeeds; until then the board's row gets an empty version instead of one
    // that was never read.
    bool identified = false;
    // The hook captures by reference and gathers the facts when it runs, not here, so the row gets
    // the counts of failed attempts and rewritten blocks as they stand at the result.
    reporter.SetResultHook(
        [&](std::string_view outcome, int exitCode, nlohmann::ordered_json& event) {
            const BoardFacts facts{identified ? BoardVersion(session) : std::string(),
                                   session.adapterDescription(), session.failedAttempts(),
                                   session.blocksWrittenAgain()};
            row.Finish(outcome, exitCode, facts, reporter, event);
        });
    // The steps sit in a lambda so that each early return still passes through the line that
    // clears the hook.
    const int exitCode = [&] {
        if (!session.StartUp()) {
            return CoreFailure(reporter, options, session, board);
        }
        // Comes before FindDevice, so a board that fails that check is still recorded with its
        // version.
        identified = true;
        reporter.Event(AdapterEvent(board.listed, session));
        if (!session.FindDevice()) {
            return CoreFailure(reporter, options, session, board);
        }
        reporter.Event({{"event", "versions"},
                        {"board", BoardVersion(session)},
                        {"image", ImageVersion(session)},
                        {"image_sha256", ImageSha256(session)}});
        // Holds references and pointers to this function's locals and parameters, so it must not
        // be kept after onBoard returns.
        BoardContext context{options, session, reporter, board.backupFile, &board};
        // The command's onBoard must not be null: the commands that leave it null must not be
        // brought here.
        return options.command->onBoard(context);
    }();
    // The hook refers to row, session and identified, which end with this function, while the
    // reporter belongs to the caller and lives on.
    reporter.SetResultHook(nullptr);
    return exitCode;
}

}  // namespace korvo::cli
