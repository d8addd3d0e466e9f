#include "record/pg_record.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <string_view>

#include "record/record_schema.h"

namespace korvo::record {

namespace {

// How long a connection attempt waits for the server, unless the URL says otherwise.
constexpr const char* kConnectTimeoutSeconds = "5";
// The lock that makes one station at a time create or upgrade the table.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4935763021)";

// The result of one query, cleared when it goes.
class Result {
public:
    Result(PGconn* connection, std::string_view sql, const Values& values = {}) {
        std::vector<const char*> parameters;
        for (const auto& value : values) {
            parameters.push_back(value ? value->c_str() : nullptr);
        }
        // Without parameters, a text may hold several statements (a schema step does).
        m_result = values.empty() ? PQexec(connection, std::string(sql).c_str())
                                  : PQexecParams(connection, std::string(sql).c_str(),
                                                 static_cast<int>(parameters.size()), nullptr,
                                                 parameters.data(), nullptr, nullptr, 0);
        const auto status = PQresultStatus(m_result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            m_status = {RecordProblem::Failed, PQerrorMessage(connection)};
        }
    }
    ~Result() { PQclear(m_result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    const RecordStatus& Status() const { return m_status; }
    int Rows() const { return m_status.ok() ? PQntuples(m_result) : 0; }
    int Changed() const { return m_status.ok() ? std::atoi(PQcmdTuples(m_result)) : 0; }
    Values Columns(int row) const {
        Values columns;
        for (int c = 0; c < PQnfields(m_result); ++c) {
            columns.push_back(PQgetisnull(m_result, row, c) != 0
                                  ? std::nullopt
                                  : std::optional<std::string>(PQgetvalue(m_result, row, c)));
        }
        return columns;
    }

private:
    PGresult* m_result = nullptr;
    RecordStatus m_status;
};

}  // namespace

std::unique_ptr<PgRecord> PgRecord::Open(const std::string& url, RecordStatus& status) {
    // The URL comes last, so that its own settings win over the time-out given here.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {kConnectTimeoutSeconds, url.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(connection) != CONNECTION_OK) {
        status = {RecordProblem::CannotOpen, PQerrorMessage(connection)};
        PQfinish(connection);
        return nullptr;
    }
    // The server's notices ("already exists, skipping") are not for the user.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    std::unique_ptr<PgRecord> record(new PgRecord(connection));
    status = record->Prepare();
    if (!status.ok()) {
        return nullptr;
    }
    return record;
}

PgRecord::~PgRecord() {
    PQfinish(m_connection);
}

// Brings the table to this program's version, one station at a time.
RecordStatus PgRecord::Prepare() {
    Result begin(m_connection, "BEGIN");
    if (!begin.Status().ok()) {
        return begin.Status();
    }
    RecordStatus status = Result(m_connection, kSchemaLock).Status();
    if (status.ok()) {
        status = Result(m_connection,
                        "CREATE TABLE IF NOT EXISTS korvo_record_schema (version INTEGER NOT NULL)")
                     .Status();
    }
    int version = 0;
    if (status.ok()) {
        Result current(m_connection, "SELECT COALESCE(MAX(version), 0) FROM korvo_record_schema");
        status = current.Status();
        const auto columns = current.Rows() == 1 ? current.Columns(0) : Values{};
        version = columns.size() == 1 && columns[0] ? std::atoi(columns[0]->c_str()) : 0;
    }
    if (status.ok() && version > kRecordSchemaVersion) {
        status = {RecordProblem::NewerSchema, std::to_string(version)};
    }
    for (int step = version; status.ok() && step < kRecordSchemaVersion; ++step) {
        status = Result(m_connection, kRecordSchemaSteps[static_cast<std::size_t>(step)]).Status();
    }
    if (status.ok() && version < kRecordSchemaVersion) {
        status = Result(m_connection, "DELETE FROM korvo_record_schema").Status();
        if (status.ok()) {
            status = Result(m_connection, "INSERT INTO korvo_record_schema VALUES ($1)",
                            {std::to_string(kRecordSchemaVersion)})
                         .Status();
        }
    }
    const RecordStatus end = Result(m_connection, status.ok() ? "COMMIT" : "ROLLBACK").Status();
    return status.ok() ? end : status;
}

RecordStatus PgRecord::Begin(const RecordEntry& entry) {
    std::lock_guard lock(m_lock);
    return Result(m_connection, kInsertRunningRow, BeginValues(entry)).Status();
}

RecordStatus PgRecord::Finish(const RecordEntry& entry) {
    std::lock_guard lock(m_lock);
    Result update(m_connection, kFinishRow, FinishValues(entry));
    if (update.Status().ok() && update.Changed() != 1) {
        return {RecordProblem::Failed, "no running row " + entry.key};
    }
    return update.Status();
}

RecordStatus PgRecord::Put(const RecordEntry& entry) {
    std::lock_guard lock(m_lock);
    return Result(m_connection, kPutRow, PutValues(entry)).Status();
}

RecordStatus PgRecord::Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) {
    std::lock_guard lock(m_lock);
    Result query(m_connection, kSelectRows, FilterValues(filter));
    for (int row = 0; row < query.Rows(); ++row) {
        RecordEntry entry;
        if (!EntryFromColumns(query.Columns(row), entry)) {
            return {RecordProblem::NotARecord, "a row that holds no entry"};
        }
        if (MatchesOutcome(entry, filter.outcome)) {
            rows.push_back(std::move(entry));
        }
    }
    return query.Status();
}

}  // namespace korvo::record
