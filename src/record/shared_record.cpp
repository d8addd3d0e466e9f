/*
 * Puts write to the local copy, then raise a counter under the lock; the sender thread waits on
 * that counter, reads the owed rows back from the copy, puts them on the server and marks them
 * sent. The copy is thus the queue between the two, and the lock is never held during server work.
 * StartSending and StopSending use the thread object without the lock, so they must not run at the
 * same time.
 */
#include "record/shared_record.h"

#include <algorithm>
#include <utility>

namespace korvo::record {

namespace {

// How often the end of a run looks whether the sender has sent everything.
constexpr std::chrono::milliseconds kDrainCheckInterval{20};

}  // namespace

std::unique_ptr<SharedRecord> SharedRecord::Open(const std::string& url,
                                                 const std::string& localPath,
                                                 RecordStatus& status) {
    auto local = SqliteRecord::Open(localPath, SqliteRecord::Access::ReadWrite, status);
    if (!local) {
        return nullptr;
    }
    return std::unique_ptr<SharedRecord>(new SharedRecord(url, std::move(local)));
}

SharedRecord::~SharedRecord() {
    // A zero limit skips the wait for owed rows but still joins: destroying a joinable std::thread
    // would end the program.
    StopSending(std::chrono::milliseconds(0));
}

RecordStatus SharedRecord::Begin(const RecordEntry& entry) {
    return Put(entry);
}

RecordStatus SharedRecord::Finish(const RecordEntry& entry) {
    return Put(entry);
}

RecordStatus SharedRecord::Put(const RecordEntry& entry) {
    RecordStatus status = m_local->PutOwed(entry);
    if (status.ok()) {
        std::lock_guard lock(m_lock);
        // Raised only after the copy holds the row, so a sender that sees the new count also finds
        // the row.
        ++m_rowsPut;
        m_wake.notify_all();
    }
    return status;
}

RecordStatus SharedRecord::Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) {
    RecordStatus status;
    auto server = PgRecord::Open(m_url, status, &m_stop);
    return server ? server->Find(filter, rows) : status;
}

void SharedRecord::StartSending() {
    if (!m_sender.joinable()) {
        m_stop = false;
        m_sender = std::thread([this] { SendLoop(); });
    }
}

int SharedRecord::StopSending(std::chrono::milliseconds limit) {
    if (!m_sender.joinable()) {
        return Owed();
    }
    {
        std::lock_guard lock(m_lock);
        m_hurry = true;
        m_wake.notify_all();
    }
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    int owed = Owed();
    while (owed > 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(kDrainCheckInterval);
        owed = Owed();
    }
    {
        std::lock_guard lock(m_lock);
        // Set under the lock although atomic: otherwise the notice could fall between the sender's
        // check and its sleep, and the join would hang.
        m_stop = true;
        m_wake.notify_all();
    }
    m_sender.join();
    return Owed();
}

// The sender: connects when it must, sends what is owed, then sleeps until a row is put. A
// failure drops the connection and pauses, each pause twice the last up to the longest, and the
// first success brings the pause back to the first.
void SharedRecord::SendLoop() {
    std::unique_ptr<PgRecord> server;
    auto pause = kFirstRetryPause;
    while (!m_stop) {
        unsigned long rowsSeen = 0;
        {
            std::lock_guard lock(m_lock);
            // Read before the owed rows are: if it reads 5 and a put during the sending makes it
            // 6, the wait below returns at once.
            rowsSeen = m_rowsPut;
        }
        RecordStatus status;
        if (!server) {
            server = PgRecord::Open(m_url, status, &m_stop);
        }
        int sent = 0;
        if (server && SendOwed(*server, sent, status)) {
            NoteServer("");
            pause = kFirstRetryPause;
            std::unique_lock lock(m_lock);
            m_hurry = false;
            m_wake.wait(lock, [&] { return m_stop || m_hurry || m_rowsPut != rowsSeen; });
            continue;
        }
        server.reset();
        if (m_stop) {
            break;  // a wait cut short says nothing of the server
        }
        NoteServer(status.detail.empty() ? std::string("-") : status.detail);
        std::unique_lock lock(m_lock);
        // New rows don't cut this pause short. Successive failures wait 250, 500, 1000, 2000,
        // 4000, then 8000 ms each time.
        m_wake.wait_for(lock, pause, [&] { return m_stop || m_hurry; });
        m_hurry = false;
        pause = std::min(pause * 2, kLongestRetryPause);
    }
}

bool SharedRecord::SendOwed(PgRecord& server, int& sent, RecordStatus& status) {
    std::vector<RecordEntry> owed;
    status = m_local->Unsent(owed);
    for (const RecordEntry& entry : owed) {
        if (!status.ok() || m_stop) {
            break;
        }
        status = server.Put(entry);
        if (status.ok()) {
            // Marked only after the server has taken the row; a stop in between leaves it owed, to
            // be sent again.
            status = m_local->MarkSent(entry);
            sent += status.ok() ? 1 : 0;
        }
    }
    return status.ok() && !m_stop;
}

void SharedRecord::NoteServer(const std::string& problem) {
    std::lock_guard lock(m_lock);
    // Queues only a change between working and failing; a different failure replaces the current
    // problem without news.
    if (problem != m_serverProblem && (problem.empty() || m_serverProblem.empty())) {
        m_news.push_back(problem);
    }
    m_serverProblem = problem;
}

RecordStatus SharedRecord::Sync(int& sent) {
    sent = 0;
    RecordStatus status;
    auto server = PgRecord::Open(m_url, status, &m_stop);
    if (server) {
        SendOwed(*server, sent, status);
    }
    std::lock_guard lock(m_lock);
    // Set directly rather than through NoteServer, so a Sync queues no news.
    m_serverProblem = status.detail;
    return status;
}

int SharedRecord::Owed() {
    return m_local->CountUnsent();
}

std::string SharedRecord::serverProblem() {
    std::lock_guard lock(m_lock);
    return m_serverProblem;
}

std::vector<std::string> SharedRecord::TakeServerNews() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_news, {});
}

}  // namespace korvo::record
