// The record on a PostgreSQL server, shared by a line of stations.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "record/record_store.h"

struct pg_conn;

namespace korvo::record {

class PgRecord : public RecordStore {
public:
    // Connects to the server at `url` (postgresql://...) and makes the record's table there
    // when it is missing. Null, with `status` saying why, when it cannot.
    static std::unique_ptr<PgRecord> Open(const std::string& url, RecordStatus& status);
    ~PgRecord() override;
    PgRecord(const PgRecord&) = delete;
    PgRecord& operator=(const PgRecord&) = delete;

    RecordStatus Begin(const RecordEntry& entry) override;
    RecordStatus Finish(const RecordEntry& entry) override;
    RecordStatus Put(const RecordEntry& entry) override;
    RecordStatus Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) override;

private:
    explicit PgRecord(pg_conn* connection) : m_connection(connection) {}
    RecordStatus Prepare();

    pg_conn* m_connection;
    std::mutex m_lock;  // one query at a time on the connection, from any thread
};

}  // namespace korvo::record
