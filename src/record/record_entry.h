// One row of the record: one operation (write, restore, verify, backup) on one board.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvo::record {

// Where a row stands. A row is made "running" when its operation starts and finished when it
// ends; a running row whose process has gone without finishing it reads back as interrupted.
enum class EntryState { Running, Finished, Interrupted };

struct RecordEntry {
    std::string key;      // unique, made on the station that ran the operation
    std::string started;  // UTC, ISO 8601 ("2026-12-13T18:50:00.123Z")
    std::string ended;    // empty while running
    std::string host;
    std::string user;
    std::string programVersion;
    std::string process;  // the process that ran it, as ProcessIdentity() gives it
    std::string command;  // "write", "restore", "verify" or "backup"
    std::string adapterSerial;
    std::string adapterDescription;
    std::string adapterPort;   // the stable by-path name where there is one
    std::string boardVersion;  // before the operation; empty when it never answered
    std::string imageSource;   // "carried" or the file's path
    std::string imageVersion;
    std::string imageSha256;
    std::string outcome;  // the outcome word; empty while running
    std::optional<int> exitCode;
    int failedAttempts = 0;
    int blocksRewritten = 0;
    std::optional<long long> durationMs;
    std::string label;
    EntryState state = EntryState::Running;
};

// Which rows a query gives; an empty field does not filter.
struct RecordFilter {
    std::string since;  // rows started at or after this time, as UtcTimeOf gives it
    std::string serial;
    std::string label;
    std::string outcome;  // an outcome word, or "running" / "interrupted"
    std::string until;    // rows started before this time, as UtcTimeOf gives it
};

// The words for an unfinished row, in its outcome's place.
inline constexpr std::string_view kRunningWord = "running";
inline constexpr std::string_view kInterruptedWord = "interrupted";

// The word for a row's outcome: its outcome word once finished, else "running" or
// "interrupted".
std::string OutcomeWord(const RecordEntry& entry);

// A new row's key: 32 random hexadecimal digits, from the system's random source.
std::string NewRecordKey();

// The time now in UTC, ISO 8601 to the millisecond ("2026-12-13T18:50:00.123Z"), which sorts
// as text in the order of time.
std::string UtcNow();

// Which end of a span a time stands for: a date alone is the first moment of its day for the
// start, and of the next day for the end, so that a span of one date holds that whole day.
enum class TimeBound { Since, Until };

// The time that `text` names, in UtcNow's form: an ISO 8601 date ("2026-12-01"), or a date and
// a time of day ("2026-12-01T08:30", seconds and a fraction if wanted) in UTC, or with "Z", or
// with an offset from UTC ("+01:00", "-0500", "+01"); the record table's own form ("2026-12-01
// 08:30:00") is UTC too. Nothing when `text` names no time in those forms.
std::optional<std::string> UtcTimeOf(std::string_view text, TimeBound bound);

}  // namespace korvo::record
