#include "record/pg_record.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>

#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::record {

// One statement's answer from the server, cleared when it goes.
class PgAnswer {
public:
    explicit PgAnswer(PGresult* result) : m_result(result) {}
    ~PgAnswer() { PQclear(m_result); }
    PgAnswer(const PgAnswer&) = delete;
    PgAnswer& operator=(const PgAnswer&) = delete;

    int Rows() const { return PQntuples(m_result); }
    int Changed() const { return std::atoi(PQcmdTuples(m_result)); }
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
    PGresult* m_result;
};

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the stop flag.
constexpr std::chrono::milliseconds kStopCheckInterval{50};
// The lock that makes one station at a time create or upgrade the table.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4935763021)";

// The connection's settings that bound what the kernel and the server wait for, before the URL,
// whose own settings win. The server ends a statement that runs longer than a call may wait; the
// kernel gives up on a connection whose sent data is not acknowledged, or that answers no
// keepalive, within about ten seconds.
const std::string kStatementTimeout =
    "-c statement_timeout=" + std::to_string(std::chrono::milliseconds(kServerCallTimeout).count());
const std::string kConnectSeconds = std::to_string(kServerConnectTimeout.count());
const std::string kUserTimeout =
    std::to_string(std::chrono::milliseconds(kServerCallTimeout).count());

enum class Wait { Ready, TimedOut, Stopped };

// Waits until the connection's socket is ready for `events`, the deadline passes, or `stop` is
// set.
Wait WaitForSocket(PGconn* connection, short events, Clock::time_point deadline,
                   const std::atomic<bool>* stop) {
    for (;;) {
        if (stop != nullptr && stop->load()) {
            return Wait::Stopped;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return Wait::TimedOut;
        }
        pollfd descriptor{PQsocket(connection), events, 0};
        if (descriptor.fd < 0) {
            return Wait::Ready;  // libpq says what went wrong when it is called next
        }
        const auto slice = std::min<Clock::duration>(deadline - now, kStopCheckInterval);
        const int ready =
            poll(&descriptor, 1,
                 static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (ready != 0) {
            return Wait::Ready;  // readiness, an error or a hang-up: libpq reads which
        }
    }
}

RecordStatus WaitProblem(Wait wait, std::chrono::seconds limit) {
    return {RecordProblem::CannotOpen,
            wait == Wait::Stopped
                ? std::string(cli::kServerWaitStopped)
                : FillIn(cli::kServerSilent, {{"seconds", std::to_string(limit.count())}})};
}

// libpq's account of the last failure, without its closing line break.
std::string ErrorOf(PGconn* connection) {
    std::string message = PQerrorMessage(connection);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

std::unique_ptr<PgRecord> PgRecord::Open(const std::string& url, RecordStatus& status,
                                         const std::atomic<bool>* stop) {
    // The URL comes last, so that its own settings win over the ones given here.
    const char* keywords[] = {"connect_timeout",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "options",
                              "dbname",
                              nullptr};
    const char* values[] = {
        kConnectSeconds.c_str(),   "1",         "5",    "2", "3", kUserTimeout.c_str(),
        kStatementTimeout.c_str(), url.c_str(), nullptr};
    PGconn* connection = PQconnectStartParams(keywords, values, 1);
    if (connection == nullptr) {
        status = {RecordProblem::CannotOpen, "out of memory"};
        return nullptr;
    }
    const auto deadline = Clock::now() + kServerConnectTimeout;
    PostgresPollingStatusType polling =
        PQstatus(connection) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (polling == PGRES_POLLING_READING || polling == PGRES_POLLING_WRITING) {
        const Wait wait = WaitForSocket(
            connection, polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, stop);
        if (wait != Wait::Ready) {
            status = WaitProblem(wait, kServerConnectTimeout);
            PQfinish(connection);
            return nullptr;
        }
        polling = PQconnectPoll(connection);
    }
    if (polling != PGRES_POLLING_OK || PQsetnonblocking(connection, 1) != 0) {
        status = {RecordProblem::CannotOpen, ErrorOf(connection)};
        PQfinish(connection);
        return nullptr;
    }
    // The server's notices ("already exists, skipping") are not for the user.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    std::unique_ptr<PgRecord> record(new PgRecord(connection, stop));
    status = record->Prepare();
    if (!status.ok()) {
        return nullptr;
    }
    return record;
}

PgRecord::~PgRecord() {
    PQfinish(m_connection);
}

std::unique_ptr<PgAnswer> PgRecord::Call(std::string_view sql, const Values& values,
                                         RecordStatus& status) {
    status = {};
    if (m_broken) {
        status = {RecordProblem::CannotOpen, ErrorOf(m_connection)};
        return nullptr;
    }
    const auto fail = [&](RecordStatus problem) -> std::unique_ptr<PgAnswer> {
        // A call cut off, or a connection that failed, leaves the connection's state unknown.
        m_broken = problem.problem == RecordProblem::CannotOpen;
        status = std::move(problem);
        return nullptr;
    };
    const std::string text(sql);
    std::vector<const char*> parameters;
    for (const auto& value : values) {
        parameters.push_back(value ? value->c_str() : nullptr);
    }
    // Without parameters, a text may hold several statements (a schema step does).
    const int sent =
        values.empty()
            ? PQsendQuery(m_connection, text.c_str())
            : PQsendQueryParams(m_connection, text.c_str(), static_cast<int>(parameters.size()),
                                nullptr, parameters.data(), nullptr, nullptr, 0);
    if (sent == 0) {
        return fail({RecordProblem::CannotOpen, ErrorOf(m_connection)});
    }
    const auto deadline = Clock::now() + kServerCallTimeout;
    int flushed = 0;
    while ((flushed = PQflush(m_connection)) == 1) {
        const Wait wait = WaitForSocket(m_connection, POLLIN | POLLOUT, deadline, m_stop);
        if (wait != Wait::Ready) {
            return fail(WaitProblem(wait, kServerCallTimeout));
        }
        if (PQconsumeInput(m_connection) == 0) {
            return fail({RecordProblem::CannotOpen, ErrorOf(m_connection)});
        }
    }
    if (flushed != 0) {
        return fail({RecordProblem::CannotOpen, ErrorOf(m_connection)});
    }
    // Every statement's answer, keeping the first failure, else the last answer.
    std::unique_ptr<PgAnswer> answer;
    RecordStatus answerStatus;
    for (;;) {
        while (PQisBusy(m_connection) != 0) {
            const Wait wait = WaitForSocket(m_connection, POLLIN, deadline, m_stop);
            if (wait != Wait::Ready) {
                return fail(WaitProblem(wait, kServerCallTimeout));
            }
            if (PQconsumeInput(m_connection) == 0) {
                return fail({RecordProblem::CannotOpen, ErrorOf(m_connection)});
            }
        }
        PGresult* result = PQgetResult(m_connection);
        if (result == nullptr) {
            break;
        }
        const auto resultStatus = PQresultStatus(result);
        if (resultStatus != PGRES_COMMAND_OK && resultStatus != PGRES_TUPLES_OK) {
            if (answerStatus.ok()) {
                answerStatus = {RecordProblem::Failed, ErrorOf(m_connection)};
            }
            PQclear(result);
        } else if (answerStatus.ok()) {
            answer = std::make_unique<PgAnswer>(result);
        } else {
            PQclear(result);
        }
    }
    if (PQstatus(m_connection) == CONNECTION_BAD) {
        return fail({RecordProblem::CannotOpen, ErrorOf(m_connection)});
    }
    if (!answerStatus.ok()) {
        status = answerStatus;
        return nullptr;
    }
    return answer;
}

// Brings the table to this program's version, one station at a time.
RecordStatus PgRecord::Prepare() {
    RecordStatus status;
    if (Call("BEGIN", {}, status); !status.ok()) {
        return status;
    }
    Call(kSchemaLock, {}, status);
    if (status.ok()) {
        Call("CREATE TABLE IF NOT EXISTS korvo_record_schema (version INTEGER NOT NULL)", {},
             status);
    }
    int version = 0;
    if (status.ok()) {
        const auto current =
            Call("SELECT COALESCE(MAX(version), 0) FROM korvo_record_schema", {}, status);
        const auto columns = current && current->Rows() == 1 ? current->Columns(0) : Values{};
        version = columns.size() == 1 && columns[0] ? std::atoi(columns[0]->c_str()) : 0;
    }
    if (status.ok() && version > kRecordSchemaVersion) {
        status = {RecordProblem::NewerSchema, std::to_string(version)};
    }
    for (int step = version; status.ok() && step < kRecordSchemaVersion; ++step) {
        Call(kRecordSchemaSteps[static_cast<std::size_t>(step)], {}, status);
    }
    if (status.ok() && version < kRecordSchemaVersion) {
        Call("DELETE FROM korvo_record_schema", {}, status);
        if (status.ok()) {
            Call("INSERT INTO korvo_record_schema VALUES ($1)",
                 {std::to_string(kRecordSchemaVersion)}, status);
        }
    }
    RecordStatus end;
    Call(status.ok() ? "COMMIT" : "ROLLBACK", {}, end);
    return status.ok() ? end : status;
}

RecordStatus PgRecord::Begin(const RecordEntry& entry) {
    std::lock_guard lock(m_lock);
    RecordStatus status;
    Call(kInsertRunningRow, BeginValues(entry), status);
    return status;
}

RecordStatus PgRecord::Finish(const RecordEntry& entry) {
    std::lock_guard lock(m_lock);
    RecordStatus status;
    const auto update = Call(kFinishRow, FinishValues(entry), status);
    if (status.ok() && (!update || update->Changed() != 1)) {
        return {RecordProblem::Failed, "no running row " + entry.key};
    }
    return status;
}

RecordStatus PgRecord::Put(const RecordEntry& entry) {
    std::lock_guard lock(m_lock);
    RecordStatus status;
    Call(kPutRow, PutValues(entry), status);
    return status;
}

RecordStatus PgRecord::Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) {
    std::lock_guard lock(m_lock);
    RecordStatus status;
    const auto query = Call(kSelectRows, FilterValues(filter), status);
    for (int row = 0; query && row < query->Rows(); ++row) {
        RecordEntry entry;
        if (!EntryFromColumns(query->Columns(row), entry)) {
            return {RecordProblem::NotARecord, "a row that holds no entry"};
        }
        if (MatchesOutcome(entry, filter.outcome)) {
            rows.push_back(std::move(entry));
        }
    }
    return status;
}

}  // namespace korvo::record
