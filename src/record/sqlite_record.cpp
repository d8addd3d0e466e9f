#include "record/sqlite_record.h"

#include <sqlite3.h>

#include <array>
#include <string_view>
#include <utility>

#include "record/process_identity.h"
#include "record/record_schema.h"

namespace korvo::record {

namespace {

// How long a writer waits for another (a thread of the same run, or another process).
constexpr int kBusyTimeoutMs = 10'000;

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

    Statement& Bind(const std::string& text) {
        if (m_code == SQLITE_OK) {
            m_code = sqlite3_bind_text(m_statement, ++m_bound, text.data(),
                                       static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    template <typename Number>
    Statement& Bind(const std::optional<Number>& number) {
        if (m_code == SQLITE_OK) {
            m_code = number ? sqlite3_bind_int64(m_statement, ++m_bound, *number)
                            : sqlite3_bind_null(m_statement, ++m_bound);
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
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(m_statement, column);
        return text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    std::optional<long long> Number(int column) const {
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return sqlite3_column_int64(m_statement, column);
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

int UserVersion(sqlite3* db, RecordStatus& status) {
    Statement query(db, "PRAGMA user_version");
    const int code = query.Step();
    status = query.Status();
    return code == SQLITE_ROW ? static_cast<int>(query.Number(0).value_or(0)) : 0;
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
    status = record->Prepare(access);
    if (!status.ok()) {
        return nullptr;
    }
    return record;
}

SqliteRecord::~SqliteRecord() {
    sqlite3_close(m_db);
}

// Sets the connection up and brings the schema to this program's version, in one transaction
// that other writers wait for.
RecordStatus SqliteRecord::Prepare(Access access) {
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    RecordStatus status;
    int version = UserVersion(m_db, status);
    if (!status.ok()) {
        return status;
    }
    if (version > kRecordSchemaVersion) {
        return {RecordProblem::NewerSchema, std::to_string(version)};
    }
    if (access == Access::ReadOnly) {
        return version == kRecordSchemaVersion
                   ? RecordStatus{}
                   : RecordStatus{RecordProblem::NotARecord, "no rows yet"};
    }
    // WAL lets readers go on while one process writes; NORMAL syncs at each checkpoint, which
    // in WAL mode loses no committed row to a crash of the program.
    status = Execute(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    if (!status.ok() || version == kRecordSchemaVersion) {
        return status;
    }
    status = Execute(m_db, "BEGIN IMMEDIATE");
    if (!status.ok()) {
        return status;
    }
    version = UserVersion(m_db, status);  // another process may have done it meanwhile
    for (int step = version; status.ok() && step < kRecordSchemaVersion; ++step) {
        status = Execute(m_db, kRecordSchemaSteps[static_cast<std::size_t>(step)]);
    }
    if (status.ok() && version < kRecordSchemaVersion) {
        status = Execute(m_db, "PRAGMA user_version = " + std::to_string(kRecordSchemaVersion));
    }
    const RecordStatus end = Execute(m_db, status.ok() ? "COMMIT" : "ROLLBACK");
    return status.ok() ? end : status;
}

RecordStatus SqliteRecord::Begin(const RecordEntry& e) {
    std::lock_guard lock(m_lock);
    Statement insert(m_db, kInsertRunningRow);
    insert.Bind(e.key).Bind(e.started).Bind(e.host).Bind(e.user).Bind(e.programVersion);
    insert.Bind(e.process).Bind(e.command).Bind(e.adapterSerial).Bind(e.adapterDescription);
    insert.Bind(e.adapterPort).Bind(e.boardVersion).Bind(e.imageSource).Bind(e.imageVersion);
    insert.Bind(e.imageSha256).Bind(e.label);
    insert.Step();
    return insert.Status();
}

RecordStatus SqliteRecord::Finish(const RecordEntry& e) {
    std::lock_guard lock(m_lock);
    Statement update(m_db, kFinishRow);
    update.Bind(e.ended).Bind(e.boardVersion).Bind(e.outcome);
    update.Bind(std::optional<long long>(e.exitCode))
        .Bind(std::optional<long long>(e.failedAttempts));
    update.Bind(std::optional<long long>(e.blocksRewritten)).Bind(e.durationMs).Bind(e.key);
    update.Step();
    if (update.Status().ok() && sqlite3_changes(m_db) != 1) {
        return {RecordProblem::Failed, "no running row " + e.key};
    }
    return update.Status();
}

RecordStatus SqliteRecord::Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) {
    std::lock_guard lock(m_lock);
    Statement query(m_db, kSelectRows);
    query.Bind(filter.since).Bind(filter.serial).Bind(filter.label);
    while (query.Step() == SQLITE_ROW) {
        RecordEntry e;
        int c = 0;
        for (std::string* field :
             {&e.key, &e.started, &e.ended, &e.host, &e.user, &e.programVersion, &e.process,
              &e.command, &e.adapterSerial, &e.adapterDescription, &e.adapterPort, &e.boardVersion,
              &e.imageSource, &e.imageVersion, &e.imageSha256, &e.outcome}) {
            *field = query.Text(c++);
        }
        const auto exitCode = query.Number(c++);
        e.exitCode = exitCode ? std::optional<int>(static_cast<int>(*exitCode)) : std::nullopt;
        e.failedAttempts = static_cast<int>(query.Number(c++).value_or(0));
        e.blocksRewritten = static_cast<int>(query.Number(c++).value_or(0));
        e.durationMs = query.Number(c++);
        e.label = query.Text(c++);
        e.state = !e.ended.empty()                 ? EntryState::Finished
                  : ProcessMayBeRunning(e.process) ? EntryState::Running
                                                   : EntryState::Interrupted;
        if (MatchesOutcome(e, filter.outcome)) {
            rows.push_back(std::move(e));
        }
    }
    return query.Status();
}

}  // namespace korvo::record
