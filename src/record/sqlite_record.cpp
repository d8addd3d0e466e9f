#include "record/sqlite_record.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

namespace korvo::record {

namespace {

// How long a writer waits for another (a thread of the same run, or another process).
constexpr int kBusyTimeoutMs = 10'000;
constexpr int kBusyRetryMs = 20;

RecordStatus StatusOf(sqlite3* db, int code) {
    RecordProblem problem = RecordProblem::Failed;
    switch (code & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return {};
        case SQLITE_CANTOPEN:
            problem = RecordProblem::CannotOpen;
            break;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            problem = RecordProblem::NotARecord;
            break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            problem = RecordProblem::ReadOnly;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            problem = RecordProblem::Busy;
            break;
        case SQLITE_FULL:
            problem = RecordProblem::Full;
            break;
        default:
            break;
    }
    return {problem, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

// A prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) : m_db(db) {
        m_code =
            sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(const Values& values) {
        for (const auto& value : values) {
            if (m_code != SQLITE_OK) {
                break;
            }
            ++m_bound;
            m_code = value ? sqlite3_bind_text(m_statement, m_bound, value->data(),
                                               static_cast<int>(value->size()), SQLITE_TRANSIENT)
                           : sqlite3_bind_null(m_statement, m_bound);
        }
        return *this;
    }
    // SQLITE_ROW while there is a row, then SQLITE_DONE; or the failure.
    int Step() {
        if (m_code == SQLITE_OK || m_code == SQLITE_ROW) {
            m_code = sqlite3_step(m_statement);
        }
        return m_code;
    }
    // The current row's columns, as text or null.
    Values Columns() const {
        Values columns;
        for (int c = 0; c < sqlite3_column_count(m_statement); ++c) {
            const auto* text = sqlite3_column_text(m_statement, c);
            columns.push_back(text != nullptr
                                  ? std::optional<std::string>(reinterpret_cast<const char*>(text))
                                  : std::nullopt);
        }
        return columns;
    }
    RecordStatus Status() const { return StatusOf(m_db, m_code); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    int m_code = SQLITE_OK;
    int m_bound = 0;
};

RecordStatus Execute(sqlite3* db, std::string_view sql) {
    return StatusOf(db, sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, nullptr));
}

// The whole number that a query's one row holds, or 0.
long long Number(sqlite3* db, std::string_view sql, RecordStatus& status) {
    Statement query(db, sql);
    const int code = query.Step();
    status = query.Status();
    const auto columns = code == SQLITE_ROW ? query.Columns() : Values{};
    return columns.size() == 1 && columns[0] ? std::atoll(columns[0]->c_str()) : 0;
}

int UserVersion(sqlite3* db, RecordStatus& status) {
    return static_cast<int>(Number(db, "PRAGMA user_version", status));
}

// What a file holds, as far as deciding whether it is ours: read without writing a byte.
struct FileKind {
    long long applicationId = 0;
    int version = 0;          // the schema version the file says it has
    bool hasObjects = false;  // tables, indexes, views or triggers of any kind
    bool hasOperations = false;
};

FileKind KindOf(sqlite3* db, RecordStatus& status) {
    FileKind kind;
    kind.applicationId = Number(db, "PRAGMA application_id", status);
    if (status.ok()) {
        kind.version = UserVersion(db, status);
    }
    if (status.ok()) {
        kind.hasObjects = Number(db, "SELECT count(*) FROM sqlite_master", status) > 0;
    }
    if (status.ok()) {
        kind.hasOperations = Number(db,
                                    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                    "name = 'operations'",
                                    status) > 0;
    }
    return kind;
}

// True when the file is a record of ours: marked as one, or made before records were marked
// (a version and the operations table, no mark at all).
bool IsOurs(const FileKind& kind) {
    return kind.applicationId == kRecordApplicationId ||
           (kind.applicationId == 0 && kind.version > 0 && kind.hasOperations);
}

// Why a file that is not ours is left alone, in its own terms.
RecordStatus NotOurs(const FileKind& kind) {
    return {RecordProblem::ForeignFile, kind.applicationId != 0
                                            ? "application_id " + std::to_string(kind.applicationId)
                                            : std::string("tables of its own")};
}

}  // namespace

int SqliteRecord::SchemaVersion() {
    return kRecordSchemaVersion;
}

std::unique_ptr<SqliteRecord> SqliteRecord::Open(const std::string& path, Access access,
                                                 RecordStatus& status) {
    sqlite3* db = nullptr;
    const int flags = access == Access::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                  : SQLITE_OPEN_READONLY;
    const int code = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code != SQLITE_OK) {
        status = StatusOf(db, code);
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteRecord> record(new SqliteRecord(db));
    // Setting the journal up, or the schema, can find the file locked in ways for which SQLite
    // does not wait (another process making the same new file): wait here as a writer would.
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    status = record->Prepare(access);
    while (status.problem == RecordProblem::Busy && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryMs));
        status = record->Prepare(access);
    }
    if (!status.ok()) {
        return nullptr;
    }
    return record;
}

SqliteRecord::~SqliteRecord() {
    sqlite3_close(m_db);
}

// Sets the connection up and brings the schema to this program's version, in one transaction
// that other writers wait for. A file that is not a record of ours, nor empty, is left exactly as
// it was: nothing is written to it before it is known.
RecordStatus SqliteRecord::Prepare(Access access) {
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    RecordStatus status;
    FileKind kind = KindOf(m_db, status);
    if (!status.ok()) {
        return status;
    }
    if (kind.hasObjects && !IsOurs(kind)) {
        return NotOurs(kind);
    }
    if (kind.version > kRecordSchemaVersion) {
        return {RecordProblem::NewerSchema, std::to_string(kind.version)};
    }
    if (access == Access::ReadOnly) {
        return kind.hasObjects && kind.version == kRecordSchemaVersion
                   ? RecordStatus{}
                   : RecordStatus{RecordProblem::NotARecord, "no rows yet"};
    }
    if (!kind.hasObjects && kind.applicationId != 0 && kind.applicationId != kRecordApplicationId) {
        return NotOurs(kind);  // another program's file, made but still empty
    }
    // WAL lets readers go on while one process writes; NORMAL syncs at each checkpoint, which
    // in WAL mode loses no committed row to a crash of the program.
    status = Execute(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    if (!status.ok() ||
        (kind.version == kRecordSchemaVersion && kind.applicationId == kRecordApplicationId)) {
        return status;
    }
    status = Execute(m_db, "BEGIN IMMEDIATE");
    if (!status.ok()) {
        return status;
    }
    kind = KindOf(m_db, status);  // another process may have made it, or something else, meanwhile
    if (status.ok() && kind.hasObjects && !IsOurs(kind)) {
        status = NotOurs(kind);
    }
    for (int step = kind.version; status.ok() && step < kRecordSchemaVersion; ++step) {
        status = Execute(m_db, kRecordSchemaSteps[static_cast<std::size_t>(step)]);
    }
    if (status.ok()) {
        status =
            Execute(m_db, "PRAGMA user_version = " + std::to_string(kRecordSchemaVersion) +
                              "; PRAGMA application_id = " + std::to_string(kRecordApplicationId));
    }
    const RecordStatus end = Execute(m_db, status.ok() ? "COMMIT" : "ROLLBACK");
    return status.ok() ? end : status;
}

RecordStatus SqliteRecord::Run(std::string_view sql, const Values& values) {
    std::lock_guard lock(m_lock);
    Statement statement(m_db, sql);
    statement.Bind(values).Step();
    return statement.Status();
}

RecordStatus SqliteRecord::Begin(const RecordEntry& entry) {
    return Run(kInsertRunningRow, BeginValues(entry));
}

RecordStatus SqliteRecord::Finish(const RecordEntry& entry) {
    std::lock_guard lock(m_lock);
    Statement update(m_db, kFinishRow);
    update.Bind(FinishValues(entry)).Step();
    if (update.Status().ok() && sqlite3_changes(m_db) != 1) {
        return {RecordProblem::Failed, "no running row " + entry.key};
    }
    return update.Status();
}

RecordStatus SqliteRecord::Put(const RecordEntry& entry) {
    return Run(kPutRow, PutValues(entry));
}

RecordStatus SqliteRecord::Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) {
    return Select(kSelectRows, FilterValues(filter), filter.outcome, rows);
}

RecordStatus SqliteRecord::Unsent(std::vector<RecordEntry>& rows) {
    return Select(kSelectUnsentRows, {}, {}, rows);
}

int SqliteRecord::CountUnsent() {
    std::lock_guard lock(m_lock);
    RecordStatus status;
    return static_cast<int>(Number(m_db, kCountUnsentRows, status));
}

RecordStatus SqliteRecord::PutOwed(const RecordEntry& entry) {
    return Run(kPutOwedRow, PutValues(entry));
}

RecordStatus SqliteRecord::MarkSent(const RecordEntry& entry) {
    return Run(kMarkRowSent, {entry.key, entry.ended});
}

RecordStatus SqliteRecord::Select(std::string_view sql, const Values& values,
                                  std::string_view outcome, std::vector<RecordEntry>& rows) {
    std::lock_guard lock(m_lock);
    Statement query(m_db, sql);
    query.Bind(values);
    while (query.Step() == SQLITE_ROW) {
        RecordEntry entry;
        if (!EntryFromColumns(query.Columns(), entry)) {
            return {RecordProblem::NotARecord, "a row that holds no entry"};
        }
        if (MatchesOutcome(entry, outcome)) {
            rows.push_back(std::move(entry));
        }
    }
    return query.Status();
}

}  // namespace korvo::record
