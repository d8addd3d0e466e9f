#include "record/shared_record.h"

#include <vector>

namespace korvo::record {

std::unique_ptr<SharedRecord> SharedRecord::Open(const std::string& url,
                                                 const std::string& localPath,
                                                 RecordStatus& status) {
    auto local = SqliteRecord::Open(localPath, SqliteRecord::Access::ReadWrite, status);
    if (!local) {
        return nullptr;
    }
    std::unique_ptr<SharedRecord> record(new SharedRecord(url, std::move(local)));
    RecordStatus serverStatus;
    record->m_server = PgRecord::Open(url, serverStatus);
    record->m_serverProblem = serverStatus.detail;
    return record;
}

RecordStatus SharedRecord::Begin(const RecordEntry& entry) {
    return Put(entry);
}

RecordStatus SharedRecord::Finish(const RecordEntry& entry) {
    return Put(entry);
}

RecordStatus SharedRecord::Put(const RecordEntry& entry) {
    RecordStatus status = m_local->Put(entry);
    if (status.ok()) {
        status = m_local->MarkUnsent(entry.key, true);
    }
    if (status.ok()) {
        Send(entry);
    }
    return status;
}

// Sends one row kept in the copy; a server that fails once is left alone until the next Sync,
// so that an unreachable one costs each row nothing.
RecordStatus SharedRecord::Send(const RecordEntry& entry) {
    std::lock_guard lock(m_lock);
    if (!m_server) {
        return {RecordProblem::CannotOpen, m_serverProblem};
    }
    RecordStatus status = m_server->Put(entry);
    if (!status.ok()) {
        m_server.reset();
        m_serverProblem = status.detail;
        return status;
    }
    return m_local->MarkUnsent(entry.key, false);
}

RecordStatus SharedRecord::Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) {
    std::lock_guard lock(m_lock);
    if (!m_server) {
        return {RecordProblem::CannotOpen, m_serverProblem};
    }
    return m_server->Find(filter, rows);
}

RecordStatus SharedRecord::Sync(int& sent) {
    sent = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_server) {
            RecordStatus status;
            m_server = PgRecord::Open(m_url, status);
            m_serverProblem = status.detail;
            if (!m_server) {
                return status;
            }
        }
    }
    std::vector<RecordEntry> owed;
    RecordStatus status = m_local->Unsent(owed);
    for (const RecordEntry& entry : owed) {
        if (!status.ok()) {
            break;
        }
        status = Send(entry);
        sent += status.ok() ? 1 : 0;
    }
    return status;
}

int SharedRecord::Owed() {
    std::vector<RecordEntry> owed;
    return m_local->Unsent(owed).ok() ? static_cast<int>(owed.size()) : 0;
}

std::string SharedRecord::serverProblem() {
    std::lock_guard lock(m_lock);
    return m_serverProblem;
}

}  // namespace korvo::record
