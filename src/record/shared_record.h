// The record shared by a line of stations on a PostgreSQL server, with the station's own SQLite
// copy of every row it makes. A row is kept in the copy first, marked as owed in the same
// statement, and the caller goes on at once: one sender per record sends what is owed, on a
// thread of its own, while the program runs. A server that cannot be reached, or that stalls,
// never loses a row and never holds up a board: the rows wait in the copy, and the sender tries
// again with a growing pause. Rows carry a key made on the station, so a row sent twice is kept
// once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record/pg_record.h"
#include "record/sqlite_record.h"

namespace korvo::record {

// The sender's pause after a failed try: the first, and the longest it grows to.
inline constexpr std::chrono::milliseconds kFirstRetryPause{250};
inline constexpr std::chrono::milliseconds kLongestRetryPause{8'000};

class SharedRecord : public RecordStore {
public:
    // Opens the station's copy at `localPath` (null, with `status` saying why, when it cannot).
    // Nothing is sent until StartSending or Sync.
    static std::unique_ptr<SharedRecord> Open(const std::string& url, const std::string& localPath,
                                              RecordStatus& status);
    // Stops the sender at once; what it has not sent stays owed.
    ~SharedRecord() override;
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;

    // Keep the row in the station's copy, marked as owed, and wake the sender; they never wait
    // on the server, and fail only when the copy fails.
    RecordStatus Begin(const RecordEntry& entry) override;
    RecordStatus Finish(const RecordEntry& entry) override;
    RecordStatus Put(const RecordEntry& entry) override;
    // The server's rows; when it cannot be reached, its problem.
    RecordStatus Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) override;

    // Starts the sender's thread.
    void StartSending();
    // Gives the sender at most `limit` to send what is owed, trying the server once more at
    // once, then stops it. Returns how many rows are still owed.
    int StopSending(std::chrono::milliseconds limit);

    // Sends every row owed, oldest first, on the caller's thread: for a run that starts no
    // sender. `sent` counts the rows sent; the status is the server's problem when some are still
    // owed.
    RecordStatus Sync(int& sent);
    // How many rows the station still owes the server.
    int Owed();
    // Why the server could not be reached or written, or empty while all went well.
    std::string serverProblem();
    // Each change of the server's problem since the last call, oldest first: its words when the
    // server stopped answering, empty when it answered again.
    std::vector<std::string> TakeServerNews();

private:
    SharedRecord(std::string url, std::unique_ptr<SqliteRecord> local)
        : m_url(std::move(url)), m_local(std::move(local)) {}
    void SendLoop();
    // Sends what is owed through `server`; false, with `status` saying why, when a row failed.
    bool SendOwed(PgRecord& server, int& sent, RecordStatus& status);
    void NoteServer(const std::string& problem);

    const std::string m_url;
    const std::unique_ptr<SqliteRecord> m_local;

    std::mutex m_lock;  // guards everything below but the stop flag and the thread
    std::condition_variable m_wake;
    unsigned long m_rowsPut = 0;  // counts the rows put, so the sender sees new ones
    bool m_hurry = false;         // the end of the run wants one more try at once
    std::string m_serverProblem;
    std::vector<std::string> m_news;

    std::atomic<bool> m_stop{false};
    std::thread m_sender;
};

}  // namespace korvo::record
