// The record on a PostgreSQL server, shared by a line of stations. Every call is bounded: a
// server that takes a connection and then answers nothing costs a call its time-out, never more,
// and a stop flag ends any wait at once.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "record/record_schema.h"
#include "record/record_store.h"

struct pg_conn;

namespace korvo::record {

// How long a connection may take, handshake and sign-in included.
inline constexpr std::chrono::seconds kServerConnectTimeout{5};
// How long one statement may take, from its sending to its last answer.
inline constexpr std::chrono::seconds kServerCallTimeout{10};

class PgRecord : public RecordStore {
public:
    // Connects to the server at `url` (postgresql://...) and makes the record's table there
    // when it is missing. Null, with `status` saying why, when it cannot. `stop`, when given,
    // ends every wait of this record's calls as soon as it is set; the call then fails.
    static std::unique_ptr<PgRecord> Open(const std::string& url, RecordStatus& status,
                                          const std::atomic<bool>* stop = nullptr);
    ~PgRecord() override;
    PgRecord(const PgRecord&) = delete;
    PgRecord& operator=(const PgRecord&) = delete;

    RecordStatus Begin(const RecordEntry& entry) override;
    RecordStatus Finish(const RecordEntry& entry) override;
    RecordStatus Put(const RecordEntry& entry) override;
    RecordStatus Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) override;

private:
    PgRecord(pg_conn* connection, const std::atomic<bool>* stop)
        : m_connection(connection), m_stop(stop) {}
    RecordStatus Prepare();
    // Runs `sql` with `values` (none: `sql` may hold several statements) and waits for its
    // answer; null when the call failed, with `status` saying why. Needs m_lock, or no other
    // thread.
    std::unique_ptr<class PgAnswer> Call(std::string_view sql, const Values& values,
                                         RecordStatus& status);

    pg_conn* m_connection;
    const std::atomic<bool>* m_stop;
    bool m_broken = false;  // a call cut off or a connection lost: every later call fails at once
    std::mutex m_lock;      // one query at a time on the connection, from any thread
};

}  // namespace korvo::record
