// The record a run of korvo-flash keeps: where it is, and one row per board, made "running" as
// the board's run starts and finished with the board's result. A record that cannot be kept never
// changes a board's outcome: it is said on stderr, and the result event carries
// "recorded": false.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/cli/command_line.h"
#include "app/cli/reporter.h"
#include "link/adapter_list.h"
#include "record/record_store.h"

namespace korvo::record {
class SharedRecord;
}

namespace korvo::cli {

// The image a run writes or compares with, as its output and its record name it.
struct ImageFacts {
    std::string source;   // "carried", or the image file's path
    std::string version;  // "1.7"
    std::string sha256;   // of the plain image; empty when the system's hash failed
};

// The facts of the image whose stored (scrambled) form is `scrambled`.
ImageFacts FactsOfImage(std::span<const std::uint8_t> scrambled, const std::string& path);

// The station's own record: record.sqlite3 in korvo-flash's folder of the user's state
// ($XDG_STATE_HOME, else ~/.local/state; the local application data on Windows). Empty when the
// user has no such folder. It also keeps the rows of a shared record, marked until they are sent.
std::string StationRecordPath();

// Where the record is kept when no option says: $KORVO_FLASH_RECORD, else StationRecordPath.
std::string DefaultRecordLocation();

// `location` for a message or a row: a server's password hidden.
std::string ShownLocation(const std::string& location);

// The words for a store's problem, and its detail: "is not a korvo-flash record (...)".
std::string ProblemWords(const record::RecordStatus& status);

class RunRecord {
public:
    // Opens the record at `location` (an SQLite file, or a server's URL) for a run of
    // `options.command`; `stationCopy` is the station's own record, whose folder is made when
    // that is where the rows go, and which keeps a shared record's rows until they are sent. A
    // shared record's sender starts at once, the rows owed by earlier runs first. Says on
    // `reporter` what went wrong.
    RunRecord(const std::string& location, const std::string& stationCopy, const Options& options,
              ImageFacts image, Reporter& reporter);

    // A shared record's sender has a short while to send what is owed; what it could not
    // send stays on the station, and is said.
    ~RunRecord();
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // Says on `reporter` each change of a shared record's server since it was last said: that
    // it cannot be reached, or that it answers again.
    void SayServerNews(Reporter& reporter);

private:
    friend class BoardRow;
    std::string NotKept(const record::RecordStatus& status) const;

    std::string m_location;                        // as messages show it
    std::string m_stationCopy;                     // where a shared record's rows wait
    Reporter& m_reporter;                          // the run's, for its end
    std::unique_ptr<record::RecordStore> m_store;  // null: no row is kept
    record::SharedRecord* m_shared = nullptr;      // m_store, when it is a shared record
    record::RecordEntry m_common;                  // the fields every row of the run shares
};

// What a board's run found, for its row.
struct BoardFacts {
    std::string boardVersion;  // empty when the board never answered
    std::string adapterDescription;
    int failedAttempts = 0;
    int blocksWrittenAgain = 0;
};

// One board's row: begun when made, finished by Finish. A row never finished stays "running"
// until its process has gone, and then reads as interrupted.
class BoardRow {
public:
    // `record` null: the run keeps no record, and Finish does nothing. `label` null: the run's.
    BoardRow(RunRecord* record, const std::optional<AdapterInfo>& adapter,
             const std::string* label = nullptr);
    // Finishes the row with the board's outcome. When the row is not kept, says why on
    // `reporter` and adds "recorded": false to `result`.
    void Finish(std::string_view outcome, int exitCode, const BoardFacts& facts, Reporter& reporter,
                nlohmann::ordered_json& result);

private:
    RunRecord* m_record;
    record::RecordEntry m_entry;
    bool m_begun = false;  // the running row was made
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    bool m_finished = false;
};

}  // namespace korvo::cli
