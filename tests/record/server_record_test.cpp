/*
 * Checks a shared record against a PostgreSQL server that the tests pause, stop and start at will.
 * Rows go into the station's copy through Begin and Finish, and reach the server either by the
 * sender that StartSending sets going or by one Sync on the caller's thread. The result is read
 * back through a second store opened on the same URL, then compared by key and outcome with the
 * rows the test made.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "record/shared_record.h"
#include "record/sqlite_record.h"
#include "record_test_support.h"

namespace korvo::record {
namespace {

// The URL is a function so that the cluster is asked for it while the test runs, not while gtest
// collects the cases. NewerRecord also makes its database at that moment.
struct ServerCase {
    std::string name;
    std::function<std::string()> url;
    RecordProblem problem;
    std::string words;  // in the server's or libpq's own account
};

class PgRecordOpen : public ::testing::TestWithParam<ServerCase> {};

TEST_P(PgRecordOpen, SaysWhyItCannot) {
    // Without a cluster the password and database cases would also end in CannotOpen, only with
    // the wrong words, so this stops first with the real reason.
    ASSERT_TRUE(Cluster().running()) << Cluster().problem();
    RecordStatus status;
    EXPECT_EQ(OpenRecord(GetParam().url(), true, status), nullptr);
    EXPECT_EQ(status.problem, GetParam().problem) << status.detail;
    // Three of the four cases share CannotOpen; the words alone tell a refused password from an
    // absent database or a port with no server.
    EXPECT_NE(status.detail.find(GetParam().words), std::string::npos) << status.detail;
}

// A database whose record was made by a newer program.
std::string NewerRecord() {
    TempFolder unused;
    const std::string url = NewLocation(Store::Postgres, unused);
    PGconn* connection = PQconnectdb(url.c_str());
    // PQexec runs both statements as one transaction and hands back a result that must be freed
    // with PQclear. The 99 stored here is the text the NewerSchema case looks for in the detail.
    PQclear(PQexec(connection,
                   "CREATE TABLE korvo_record_schema (version INTEGER NOT NULL); "
                   "INSERT INTO korvo_record_schema VALUES (99)"));
    PQfinish(connection);
    return url;
}

// The case names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgRecordOpen,
    ::testing::Values(ServerCase{"WrongPassword", [] { return Cluster().Url("postgres", "wrong"); },
                                 RecordProblem::CannotOpen, "password authentication failed"},
                      ServerCase{"NoSuchDatabase", [] { return Cluster().Url("absent"); },
                                 RecordProblem::CannotOpen, "\"absent\" does not exist"},
                      ServerCase{
                          "NoServer",
                          [] { return std::string("postgresql://korvo:x@127.0.0.1:1/record"); },
                          RecordProblem::CannotOpen, "127.0.0.1"},
                      ServerCase{"NewerSchema", NewerRecord, RecordProblem::NewerSchema, "99"}),
    [](const auto& info) { return info.param.name; });

// A shared record's rows on the server: key to outcome ("" while running), and whether any
// key came twice.
std::map<std::string, std::string> ServerRows(const std::string& url, bool& doubled) {
    auto server = OpenForWriting(url);
    std::map<std::string, std::string> rows;
    // Reset on each call, so a caller that polls gets the answer for its latest read only.
    doubled = false;
    // A server that cannot be opened gives an empty map and no test failure, which lets a polling
    // caller try again.
    if (server) {
        for (const RecordEntry& e : All(*server)) {
            // Looked up before the assignment, because the map folds equal keys: two rows with one
            // key leave a size of 1, and only this flag shows the second.
            doubled = doubled || rows.count(e.key) > 0;
            rows[e.key] = e.outcome;
        }
    }
    return rows;
}

// Rows made and finished on the station: each put twice, running then finished, as a run does.
std::vector<RecordEntry> MakeRows(SharedRecord& record, const std::string& name, int count,
                                  std::chrono::steady_clock::duration& longestPut) {
    std::vector<RecordEntry> made;
    for (int n = 0; n < count; ++n) {
        RecordEntry e = Started(name + std::to_string(n));
        const auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(record.Begin(e).ok());
        // Every third row, starting with the first, ends badly: of 5 rows, 0 and 3 are
        // verify_failed with exit code 1. The mix shows that each row's own outcome travels with
        // it.
        Finished(e, n % 3 == 0 ? "verify_failed" : "done", n % 3 == 0 ? 1 : 0);
        EXPECT_TRUE(record.Finish(e).ok());
        // Times Begin and Finish together and only ever raises the maximum, so the caller zeroes
        // it first and can carry it over several calls.
        longestPut = std::max(longestPut, std::chrono::steady_clock::now() - before);
        made.push_back(e);
    }
    return made;
}

// Waits up to `limit` until the server holds every row of `made`, finished; then checks that
// each is there once, as it ended.
void ExpectServerGetsEveryRowOnce(const std::string& url, const std::vector<RecordEntry>& made,
                                  std::chrono::seconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    std::map<std::string, std::string> rows;
    bool doubled = false;
    const auto allThere = [&] {
        for (const RecordEntry& e : made) {
            // A row still running on the server has the outcome "" and so counts as not there yet.
            if (rows.count(e.key) == 0 || rows.at(e.key) != e.outcome) {
                return false;
            }
        }
        return true;
    };
    // Reads at least once, 200 ms in, however short the limit. The checks below use the last read,
    // so a timeout shows up as missing or unfinished rows.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        rows = ServerRows(url, doubled);
    } while (!allThere() && std::chrono::steady_clock::now() < giveUp);
    EXPECT_FALSE(doubled);
    // Also catches rows the test did not make, so `made` must list everything put into this
    // database so far.
    EXPECT_EQ(rows.size(), made.size());
    for (const RecordEntry& e : made) {
        EXPECT_EQ(rows.count(e.key) == 1 ? rows.at(e.key) : "missing", e.outcome) << e.label;
    }
}

// The shared record a run opens on `url`, its station copy in `folder`; null fails the test.
std::unique_ptr<SharedRecord> StationRecord(const std::string& url, const TempFolder& folder) {
    RecordStatus status;
    // The file name is fixed, so a second record opened with the same folder finds the rows the
    // first one still owed.
    auto record = SharedRecord::Open(url, folder.File("station.sqlite3"), status);
    EXPECT_TRUE(record) << status.detail;
    return record;
}

// Lets a paused cluster go on when a test ends early.
struct ResumeAtEnd {
    ~ResumeAtEnd() { Cluster().Resume(); }
};

// A server that stalls, or goes away, while the station works: the rows are kept on the station
// as fast as ever, and the sender brings every one of them to the server, once, as soon as it
// answers again, with no --sync.
struct TroubleCase {
    std::string name;
    std::function<bool()> begin;  // the trouble
    std::function<bool()> end;
};

class SharedRecordSender : public ::testing::TestWithParam<TroubleCase> {};

TEST_P(SharedRecordSender, SendsEveryRowOnceWhenTheServerAnswersAgainAndNeverHoldsUpAPut) {
    // Declared first and so destroyed last, after the record. It also resumes a cluster that is
    // not paused, as in the StoppedAndStarted case.
    ResumeAtEnd resume;
    TempFolder folder;
    const std::string url = NewLocation(Store::Postgres, folder);
    auto record = StationRecord(url, folder);
    ASSERT_TRUE(record);
    record->StartSending();

    std::chrono::steady_clock::duration longestPut{};
    std::vector<RecordEntry> made = MakeRows(*record, "before", 5, longestPut);
    // Proves that sending works before the trouble starts, so what follows is a server lost and
    // not one never reached.
    ExpectServerGetsEveryRowOnce(url, made, std::chrono::seconds(30));

    // Begun before the trouble and finished during it: the server may already hold this row as
    // running, and the finish must then change it, not add a second.
    RecordEntry acrossTheTrouble = Started("across the trouble");
    ASSERT_TRUE(record->Begin(acrossTheTrouble).ok());
    ASSERT_TRUE(GetParam().begin());
    // Only puts made during the trouble count towards the limit below.
    longestPut = {};
    for (const RecordEntry& e : MakeRows(*record, "during", 10, longestPut)) {
        made.push_back(e);
    }
    // Long enough for the sender to find the server silent and give up on it at least once.
    std::this_thread::sleep_for(kServerCallTimeout + std::chrono::seconds(1));
    for (const RecordEntry& e : MakeRows(*record, "later", 3, longestPut)) {
        made.push_back(e);
    }
    Finished(acrossTheTrouble, "done", 0);
    ASSERT_TRUE(record->Finish(acrossTheTrouble).ok());
    made.push_back(acrossTheTrouble);
    // Covers the 10 "during" and 3 "later" rows, the latter put after the sender has had time to
    // give up.
    EXPECT_LT(longestPut, std::chrono::milliseconds(500)) << "a row waited on the server";
    EXPECT_GT(record->Owed(), 0);
    EXPECT_NE(record->serverProblem(), "");

    ASSERT_TRUE(GetParam().end());
    ExpectServerGetsEveryRowOnce(url, made, std::chrono::seconds(30));
    EXPECT_EQ(record->Owed(), 0);
    EXPECT_EQ(record->serverProblem(), "");
    // An entry with text reports the server lost, an empty one reports it back. Exactly two
    // entries means that repeated failed tries within one outage are told once.
    const auto news = record->TakeServerNews();
    ASSERT_EQ(news.size(), 2U) << "the server lost, then found again";
    EXPECT_NE(news[0], "");
    EXPECT_EQ(news[1], "");
}

// A paused server keeps its connections open but silent, so only a timeout reveals it; a stopped
// one closes them. The sender has to recover from both.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedRecordSender,
    ::testing::Values(TroubleCase{"StalledWithSigstop", [] { return Cluster().Pause(); },
                                  [] { return Cluster().Resume(); }},
                      TroubleCase{"StoppedAndStarted", [] { return Cluster().Stop(); },
                                  [] { return Cluster().Start(); }}),
    [](const auto& info) { return info.param.name; });

TEST(SharedRecord, AServerDownFromTheStartGetsTheRowsOnceItStarts) {
    TempFolder folder;
    const std::string url = NewLocation(Store::Postgres, folder);
    // Stopped only after NewLocation, which needs a running server to make the database.
    ASSERT_TRUE(Cluster().Stop());
    auto record = StationRecord(url, folder);
    ASSERT_TRUE(record);
    record->StartSending();
    std::chrono::steady_clock::duration longestPut{};
    const auto made = MakeRows(*record, "offline", 4, longestPut);
    // Returns the rows still owed when the limit runs out: 4, not 8, though each was put twice.
    EXPECT_EQ(record->StopSending(std::chrono::milliseconds(300)), 4);
    EXPECT_NE(record->serverProblem(), "");

    // The next run's sender sends what the last one could not.
    ASSERT_TRUE(Cluster().Start());
    // The new record is opened before the assignment destroys the old one, so both have the
    // station's copy open for a moment.
    record = StationRecord(url, folder);
    ASSERT_TRUE(record);
    record->StartSending();
    ExpectServerGetsEveryRowOnce(url, made, std::chrono::seconds(30));
    EXPECT_EQ(record->StopSending(std::chrono::seconds(2)), 0);
}

TEST(SharedRecord, TheEndOfARunWaitsOnAStalledServerNoLongerThanItsLimit) {
    ResumeAtEnd resume;
    TempFolder folder;
    const std::string url = NewLocation(Store::Postgres, folder);
    auto record = StationRecord(url, folder);
    ASSERT_TRUE(record);
    ASSERT_TRUE(Cluster().Pause());
    record->StartSending();
    std::chrono::steady_clock::duration longestPut{};
    MakeRows(*record, "stalled", 3, longestPut);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(record->StopSending(std::chrono::seconds(2)), 3);
    const auto took = std::chrono::steady_clock::now() - before;
    // With rows still owed the wait lasts the whole limit; the upper bound leaves half a second
    // for the sender to stop.
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::milliseconds(2'500));
    EXPECT_TRUE(Cluster().Resume());
}

// record --sync's way: no sender, one send of everything owed on the caller's thread.
TEST(SharedRecord, SyncSendsEveryRowOwedOnceAndNothingTwice) {
    TempFolder folder;
    const std::string url = NewLocation(Store::Postgres, folder);
    auto record = StationRecord(url, folder);
    ASSERT_TRUE(record);
    std::chrono::steady_clock::duration longestPut{};
    const auto made = MakeRows(*record, "op", 12, longestPut);
    // Without StartSending nothing leaves the station, and a row begun and finished is owed once.
    EXPECT_EQ(record->Owed(), 12);

    ASSERT_TRUE(Cluster().Stop());
    int sent = 0;
    EXPECT_FALSE(record->Sync(sent).ok()) << "the server is down";
    EXPECT_EQ(sent, 0);
    EXPECT_NE(record->serverProblem(), "");

    ASSERT_TRUE(Cluster().Start());
    ASSERT_TRUE(record->Sync(sent).ok()) << record->serverProblem();
    EXPECT_EQ(sent, 12);
    EXPECT_EQ(record->Owed(), 0);
    ASSERT_TRUE(record->Sync(sent).ok());
    // `sent` held 12 before this call, so 0 shows that Sync sets it anew and does not add to it.
    EXPECT_EQ(sent, 0) << "nothing is sent twice";
    // Sync has already returned, so the rows should be there at the first read and a short limit
    // is enough.
    ExpectServerGetsEveryRowOnce(url, made, std::chrono::seconds(1));
}

TEST(SharedRecord, AServerNeverReachedLosesNoRow) {
    TempFolder folder;
    RecordStatus status;
    auto record = SharedRecord::Open("postgresql://korvo:x@127.0.0.1:1/record",
                                     folder.File("station.sqlite3"), status);
    // Opening succeeds with no server at all; the failure appears only in Sync and serverProblem.
    ASSERT_TRUE(record) << status.detail;
    RecordEntry e = Started("offline");
    ASSERT_TRUE(record->Begin(e).ok());
    Finished(e, "done", 0);
    ASSERT_TRUE(record->Finish(e).ok());
    int sent = 0;
    EXPECT_FALSE(record->Sync(sent).ok());
    EXPECT_NE(record->serverProblem().find("127.0.0.1"), std::string::npos)
        << record->serverProblem();
    EXPECT_EQ(record->Owed(), 1);
    // Reads the station's file through a separate read-only store while the record is still open.
    // One row with the outcome "done" shows that Finish updated the row Begin wrote.
    auto copy =
        SqliteRecord::Open(folder.File("station.sqlite3"), SqliteRecord::Access::ReadOnly, status);
    ASSERT_TRUE(copy) << status.detail;
    ASSERT_EQ(All(*copy).size(), 1U);
    EXPECT_EQ(All(*copy)[0].outcome, "done");
}

}  // namespace
}  // namespace korvo::record
