// The record shared by a line of stations on a PostgreSQL server, with the station's own SQLite
// copy of every row it makes. A server that cannot be reached never loses a row: the row stays
// in the copy, marked as owed, and Sync sends what is owed once the server answers. Rows carry
// a key made on the station, so a row sent twice is kept once.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "record/pg_record.h"
#include "record/sqlite_record.h"

namespace korvo::record {

class SharedRecord : public RecordStore {
public:
    // Opens the station's copy at `localPath` (null, with `status` saying why, when it cannot)
    // and tries the server at `url` once.
    static std::unique_ptr<SharedRecord> Open(const std::string& url, const std::string& localPath,
                                              RecordStatus& status);

    // Keep the row in the station's copy, then send it; they fail only when the copy fails.
    RecordStatus Begin(const RecordEntry& entry) override;
    RecordStatus Finish(const RecordEntry& entry) override;
    RecordStatus Put(const RecordEntry& entry) override;
    // The server's rows; when it cannot be reached, its problem.
    RecordStatus Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) override;

    // Connects again if need be and sends every row owed, oldest first. `sent` counts the rows
    // sent; the status is the server's problem when some are still owed.
    RecordStatus Sync(int& sent);
    // How many rows the station still owes the server.
    int Owed();
    // Why the server could not be reached or written, or empty while all went well.
    std::string serverProblem();

private:
    SharedRecord(std::string url, std::unique_ptr<SqliteRecord> local)
        : m_url(std::move(url)), m_local(std::move(local)) {}
    RecordStatus Send(const RecordEntry& entry);

    std::string m_url;
    std::unique_ptr<SqliteRecord> m_local;
    std::mutex m_lock;  // guards the server's connection and its problem
    std::unique_ptr<PgRecord> m_server;
    std::string m_serverProblem;
};

}  // namespace korvo::record
