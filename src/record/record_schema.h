// The record's table, written once for every store. Parameters are written $1, $2, ... in the
// order of their first use, which both SQLite and PostgreSQL number the same way.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_entry.h"

namespace korvo::record {

// The mark in an SQLite record's header (its application_id) that says the file is ours: "Korv".
inline constexpr long long kRecordApplicationId = 0x4B6F7276;

// The schema's steps: step n brings a record at version n to version n + 1.
inline constexpr std::array<std::string_view, 1> kRecordSchemaSteps{
    R"sql(CREATE TABLE operations (
    key TEXT PRIMARY KEY,
    started TEXT NOT NULL,
    ended TEXT,
    host TEXT NOT NULL,
    user_name TEXT NOT NULL,
    program_version TEXT NOT NULL,
    process TEXT NOT NULL,
    command TEXT NOT NULL,
    adapter_serial TEXT NOT NULL,
    adapter_description TEXT NOT NULL,
    adapter_port TEXT NOT NULL,
    board_version TEXT NOT NULL,
    image_source TEXT NOT NULL,
    image_version TEXT NOT NULL,
    image_sha256 TEXT NOT NULL,
    outcome TEXT,
    exit_code BIGINT,
    failed_attempts BIGINT,
    blocks_rewritten BIGINT,
    duration_ms BIGINT,
    label TEXT NOT NULL,
    unsent BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX operations_started ON operations (started);)sql"};

inline constexpr int kRecordSchemaVersion = static_cast<int>(kRecordSchemaSteps.size());

inline constexpr std::string_view kInsertRunningRow =
    "INSERT INTO operations (key, started, host, user_name, program_version, process, command, "
    "adapter_serial, adapter_description, adapter_port, board_version, image_source, "
    "image_version, image_sha256, label) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)";

// Completes a running row; a row already finished is left as it is.
inline constexpr std::string_view kFinishRow =
    "UPDATE operations SET ended = $1, board_version = $2, outcome = $3, exit_code = $4, "
    "failed_attempts = $5, blocks_rewritten = $6, duration_ms = $7 "
    "WHERE key = $8 AND ended IS NULL";

// Adds a whole row, or completes the running row with its key from it; a finished row is left
// as it is. Sending a row twice thus changes nothing. `extraColumn` and `extraValue` (each with
// its leading comma, or empty) add one more column that the insert sets and the completion sets
// again.
inline std::string PutRowSql(std::string_view extraColumn = {}, std::string_view extraValue = {}) {
    std::string sql =
        "INSERT INTO operations (key, started, host, user_name, program_version, process, "
        "command, adapter_serial, adapter_description, adapter_port, board_version, "
        "image_source, image_version, image_sha256, outcome, ended, exit_code, "
        "failed_attempts, blocks_rewritten, duration_ms, label";
    sql.append(extraColumn);
    sql +=
        ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, "
        "$18, $19, $20, $21";
    sql.append(extraValue);
    sql +=
        ") ON CONFLICT (key) DO UPDATE SET ended = excluded.ended, board_version = "
        "excluded.board_version, outcome = excluded.outcome, exit_code = excluded.exit_code, "
        "failed_attempts = excluded.failed_attempts, blocks_rewritten = "
        "excluded.blocks_rewritten, duration_ms = excluded.duration_ms";
    if (!extraColumn.empty()) {
        sql += std::string(extraColumn) + " = excluded." + std::string(extraColumn.substr(2));
    }
    return sql + " WHERE operations.ended IS NULL";
}
inline const std::string kPutRow = PutRowSql();

// A station's copy of a shared record: the row and its mark as owed to the server in one
// statement, so that no row is ever kept without its mark, whatever stops the program.
inline const std::string kPutOwedRow = PutRowSql(", unsent", ", 1");

// Every column in RecordEntry's order.
inline constexpr std::string_view kSelectColumns =
    "SELECT key, started, COALESCE(ended, ''), host, user_name, program_version, process, "
    "command, adapter_serial, adapter_description, adapter_port, board_version, image_source, "
    "image_version, image_sha256, COALESCE(outcome, ''), exit_code, failed_attempts, "
    "blocks_rewritten, duration_ms, label FROM operations ";

// The rows that the filters let through; an empty filter lets every row through.
inline const std::string kSelectRows =
    std::string(kSelectColumns) +
    "WHERE ($1 = '' OR started >= $1) AND ($2 = '' OR adapter_serial = $2) "
    "AND ($3 = '' OR label = $3) AND ($4 = '' OR started < $4) ORDER BY started, key";

// A station's own copy of the rows it still owes a shared record, and how it marks them.
inline const std::string kSelectUnsentRows =
    std::string(kSelectColumns) + "WHERE unsent = 1 ORDER BY started, key";
inline constexpr std::string_view kCountUnsentRows =
    "SELECT count(*) FROM operations WHERE unsent = 1";
// Marks a row sent, unless it has changed since it was read to be sent: a running row that was
// finished meanwhile stays owed, in its finished form.
inline constexpr std::string_view kMarkRowSent =
    "UPDATE operations SET unsent = 0 WHERE key = $1 AND COALESCE(ended, '') = $2";

// A query's parameters and a row's columns, as text or null: numbers in decimal.
using Values = std::vector<std::optional<std::string>>;

// The parameters of kInsertRunningRow, kFinishRow and kSelectRows.
Values BeginValues(const RecordEntry& entry);
Values FinishValues(const RecordEntry& entry);
Values FilterValues(const RecordFilter& filter);
Values PutValues(const RecordEntry& entry);

// The entry that a row of kSelectRows holds; its state from its end and its process. False when
// the row does not hold one (a column missing, or a number that is not one).
bool EntryFromColumns(const Values& columns, RecordEntry& entry);

// True when `entry` passes the outcome filter `outcome` (empty: every row).
bool MatchesOutcome(const RecordEntry& entry, std::string_view outcome);

}  // namespace korvo::record
