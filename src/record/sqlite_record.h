// The record in an SQLite file: the one a station keeps by default, and the rows a shared record
// could not send yet.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "record/record_schema.h"
#include "record/record_store.h"

struct sqlite3;

namespace korvo::record {

class SqliteRecord : public RecordStore {
public:
    enum class Access { ReadOnly, ReadWrite };

    // Opens the record at `path`, making it (and its schema) when it may write and the file is
    // missing or empty. A file of another program is refused (ForeignFile) and left as it was.
    // Null, with `status` saying why, when it cannot.
    static std::unique_ptr<SqliteRecord> Open(const std::string& path, Access access,
                                              RecordStatus& status);
    ~SqliteRecord() override;
    SqliteRecord(const SqliteRecord&) = delete;
    SqliteRecord& operator=(const SqliteRecord&) = delete;

    RecordStatus Begin(const RecordEntry& entry) override;
    RecordStatus Finish(const RecordEntry& entry) override;
    RecordStatus Put(const RecordEntry& entry) override;
    RecordStatus Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) override;

    // The rows owed to a shared record, oldest first.
    RecordStatus Unsent(std::vector<RecordEntry>& rows);
    // How many rows are owed; 0 when they cannot be counted.
    int CountUnsent();
    // Puts `entry` as Put does, marked as owed, in one statement.
    RecordStatus PutOwed(const RecordEntry& entry);
    // Marks `entry`'s row sent, unless the row has been finished since `entry` was read.
    RecordStatus MarkSent(const RecordEntry& entry);

    // The version of the schema this program writes.
    static int SchemaVersion();

private:
    explicit SqliteRecord(sqlite3* db) : m_db(db) {}
    RecordStatus Prepare(Access access);
    // Runs one statement that gives no rows.
    RecordStatus Run(std::string_view sql, const Values& values);
    RecordStatus Select(std::string_view sql, const Values& values, std::string_view outcome,
                        std::vector<RecordEntry>& rows);

    sqlite3* m_db;
    std::mutex m_lock;  // one statement at a time on the connection, from any thread
};

}  // namespace korvo::record
