// A run's record: opened once before any board is touched, shared by the boards' threads (the
// stores take one statement at a time), one row a board.
#include "app/cli/run_record.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/cli/invocation.h"
#include "image/firmware_image.h"
#include "image/image_digest.h"
#include "image/image_format.h"
#include "record/open_record.h"
#include "record/process_identity.h"
#include "runtime/program_version.h"
#include "state/firmware_version.h"
#include "state/updater_state.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"

#ifndef _WIN32
#include "record/shared_record.h"
#endif

namespace korvo::cli {
namespace {

using record::RecordProblem;
using record::RecordStatus;

constexpr std::string_view kRecordFolder = "korvo-flash";
constexpr std::string_view kRecordFile = "record.sqlite3";

std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The user's folder for programs' state, or empty.
std::filesystem::path StateFolder() {
#ifdef _WIN32
    // The local application data: C:\Users\NAME\AppData\Local.
    return std::filesystem::path(Getenv("LOCALAPPDATA"));
#else
    if (const std::string state = Getenv("XDG_STATE_HOME"); !state.empty() && state[0] == '/') {
        return state;
    }
    if (const std::string home = Getenv("HOME"); !home.empty()) {
        return std::filesystem::path(home) / ".local" / "state";
    }
    return {};
#endif
}

std::string_view ProblemText(RecordProblem problem) {
    switch (problem) {
        case RecordProblem::None:
        case RecordProblem::Failed:
            return kProblemFailed;
        case RecordProblem::CannotOpen:
            return kProblemCannotOpen;
        case RecordProblem::NotARecord:
            return kProblemNotARecord;
        case RecordProblem::ForeignFile:
            return kProblemForeignFile;
        case RecordProblem::NewerSchema:
            return kProblemNewerSchema;
        case RecordProblem::ReadOnly:
            return kProblemReadOnly;
        case RecordProblem::Full:
            return kProblemFull;
        case RecordProblem::Busy:
            return kProblemBusy;
        case RecordProblem::NoServers:
            return kProblemNoServers;
    }
    return kProblemFailed;
}

// How long the end of a run gives the sender to send what is owed.
constexpr std::chrono::seconds kEndOfRunSendLimit{2};

// Makes the folder of the file at `path`; one that cannot be made is said by the open after it.
void MakeFolderOf(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
}

// Opens the record at `location` for rows; `stationCopy` keeps a shared record's rows on this
// station, and its sender starts at once. Null, with `status` saying why, when it cannot.
std::unique_ptr<record::RecordStore> OpenForRows(const std::string& location,
                                                 const std::string& stationCopy,
                                                 RecordStatus& status) {
#ifndef _WIN32
    if (record::IsServerLocation(location)) {
        if (stationCopy.empty()) {
            status = {RecordProblem::CannotOpen, std::string(kRecordNone)};
            return nullptr;
        }
        MakeFolderOf(stationCopy);
        auto shared = record::SharedRecord::Open(location, stationCopy, status);
        if (shared) {
            shared->StartSending();
        }
        return shared;
    }
#else
    (void)stationCopy;
#endif
    return record::OpenRecord(location, true, status);
}

}  // namespace

ImageFacts FactsOfImage(std::span<const std::uint8_t> scrambled, const std::string& path) {
    ImageFacts facts;
    if (path.empty()) {
        facts.source = kCarriedSource;
    } else {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        facts.source = error ? path : absolute.string();
    }
    const auto state = std::make_unique<UpdaterState>();
    std::copy_n(scrambled.begin(), std::min(scrambled.size(), state->ScrambledImage.size()),
                state->ScrambledImage.begin());
    UnscrambleImage(*state);
    const FirmwareVersion version = SplitVersionByte(state->ImageBuffer[kVersionOffset]);
    facts.version = Dotted(version.major, version.minor);
    facts.sha256 = Sha256Hex(state->ImageBuffer.data(), state->ImageBuffer.size());
    return facts;
}

std::string DefaultRecordLocation() {
    if (std::string chosen = Getenv("KORVO_FLASH_RECORD"); !chosen.empty()) {
        return chosen;
    }
    return StationRecordPath();
}

std::string StationRecordPath() {
    const std::filesystem::path folder = StateFolder();
    if (folder.empty()) {
        return {};
    }
    return (folder / kRecordFolder / kRecordFile).string();
}

std::string ShownLocation(const std::string& location) {
    if (!record::IsServerLocation(location)) {
        return location;
    }
    std::string shown = location;
    // postgresql://user:password@host/...
    const std::size_t authority = shown.find("://") + 3;
    const std::size_t at = shown.find('@', authority);
    const std::size_t slash = shown.find('/', authority);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        const std::size_t colon = shown.find(':', authority);
        if (colon != std::string::npos && colon < at) {
            shown.replace(colon + 1, at - colon - 1, kHiddenPassword);
        }
    }
    // ...?password=secret&...
    for (std::size_t from = 0; (from = shown.find("password=", from)) != std::string::npos;) {
        from += 9;
        const std::size_t end = shown.find('&', from);
        shown.replace(from, (end == std::string::npos ? shown.size() : end) - from,
                      kHiddenPassword);
    }
    return shown;
}

std::string ProblemWords(const RecordStatus& status) {
    std::string words(ProblemText(status.problem));
    if (!status.detail.empty()) {
        words += FillIn(kRecordDetail, {{"detail", status.detail}});
    }
    return words;
}

RunRecord::RunRecord(const std::string& location, const std::string& stationCopy,
                     const Options& options, ImageFacts image, Reporter& reporter)
    : m_location(ShownLocation(location)), m_stationCopy(stationCopy), m_reporter(reporter) {
    if (location == stationCopy) {
        MakeFolderOf(location);
    }
    RecordStatus status;
    m_store = OpenForRows(location, stationCopy, status);
    if (!m_store) {
        reporter.Message(FillIn(kRecordNotOpened,
                                {{"location", m_location}, {"problem", ProblemWords(status)}}));
    }
#ifndef _WIN32
    m_shared = dynamic_cast<record::SharedRecord*>(m_store.get());
#endif
    m_common.host = record::HostName();
    m_common.user = record::UserName();
    m_common.programVersion = kProgramVersionText;
    m_common.process = record::ProcessIdentity();
    m_common.command = options.command->name;
    m_common.imageSource = std::move(image.source);
    m_common.imageVersion = std::move(image.version);
    m_common.imageSha256 = std::move(image.sha256);
    m_common.label = options.label;
}

std::string RunRecord::NotKept(const RecordStatus& status) const {
    return FillIn(kRecordNotKept, {{"location", m_location}, {"problem", ProblemWords(status)}});
}

// The end of the run: what the sender could not send in a short while stays owed, and is said.
RunRecord::~RunRecord() {
#ifndef _WIN32
    if (m_shared == nullptr) {
        return;
    }
    const int owed = m_shared->StopSending(kEndOfRunSendLimit);
    m_shared->TakeServerNews();  // the end's own words say where the server stands
    if (owed > 0) {
        m_reporter.Message(FillIn(kRowsLeftOwed, {{"location", m_location},
                                                  {"detail", m_shared->serverProblem()},
                                                  {"count", std::to_string(owed)},
                                                  {"local", m_stationCopy}}));
    }
#endif
}

void RunRecord::SayServerNews(Reporter& reporter) {
#ifndef _WIN32
    if (m_shared == nullptr) {
        return;
    }
    for (const std::string& problem : m_shared->TakeServerNews()) {
        reporter.Message(problem.empty() ? FillIn(kServerReachedAgain, {{"location", m_location}})
                                         : FillIn(kServerNotReached, {{"location", m_location},
                                                                      {"detail", problem},
                                                                      {"local", m_stationCopy}}));
    }
#else
    (void)reporter;
#endif
}

BoardRow::BoardRow(RunRecord* record, const std::optional<AdapterInfo>& adapter,
                   const std::string* label)
    : m_record(record) {
    if (m_record == nullptr) {
        return;
    }
    m_entry = m_record->m_common;
    m_entry.key = record::NewRecordKey();
    m_entry.started = record::UtcNow();
    if (label != nullptr) {
        m_entry.label = *label;
    }
    if (adapter) {
        m_entry.adapterSerial = adapter->serialNumber;
        m_entry.adapterDescription = adapter->description;
        m_entry.adapterPort = adapter->placeAlias.empty() ? adapter->place : adapter->placeAlias;
    }
    if (m_record->m_store) {
        m_begun = m_record->m_store->Begin(m_entry).ok();
    }
}

void BoardRow::Finish(std::string_view outcome, int exitCode, const BoardFacts& facts,
                      Reporter& reporter, nlohmann::ordered_json& result) {
    if (m_record == nullptr || m_finished) {
        return;
    }
    m_finished = true;
    if (!m_record->m_store) {
        result["recorded"] = false;  // said once, when the record could not be opened
        return;
    }
    m_entry.ended = record::UtcNow();
    m_entry.outcome = outcome;
    m_entry.exitCode = exitCode;
    m_entry.boardVersion = facts.boardVersion;
    if (m_entry.adapterDescription.empty()) {
        m_entry.adapterDescription = facts.adapterDescription;
    }
    m_entry.failedAttempts = facts.failedAttempts;
    m_entry.blocksRewritten = facts.blocksWrittenAgain;
    m_entry.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - m_start)
                             .count();
    m_entry.state = record::EntryState::Finished;
    // A row whose running form could not be made is put whole.
    const RecordStatus status =
        m_begun ? m_record->m_store->Finish(m_entry) : m_record->m_store->Put(m_entry);
    if (!status.ok()) {
        reporter.Message(m_record->NotKept(status));
        result["recorded"] = false;
    }
    m_record->SayServerNews(reporter);
}

}  // namespace korvo::cli
