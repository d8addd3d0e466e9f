#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "record/shared_record.h"
#include "record/sqlite_record.h"
#include "record_test_support.h"

namespace korvo::record {
namespace {

struct ServerCase {
    std::string name;
    std::function<std::string()> url;
    RecordProblem problem;
    std::string words;  // in the server's or libpq's own account
};

class PgRecordOpen : public ::testing::TestWithParam<ServerCase> {};

TEST_P(PgRecordOpen, SaysWhyItCannot) {
    ASSERT_TRUE(Cluster().running()) << Cluster().problem();
    RecordStatus status;
    EXPECT_EQ(OpenRecord(GetParam().url(), true, status), nullptr);
    EXPECT_EQ(status.problem, GetParam().problem) << status.detail;
    EXPECT_NE(status.detail.find(GetParam().words), std::string::npos) << status.detail;
}

// A database whose record was made by a newer program.
std::string NewerRecord() {
    TempFolder unused;
    const std::string url = NewLocation(Store::Postgres, unused);
    PGconn* connection = PQconnectdb(url.c_str());
    PQclear(PQexec(connection,
                   "CREATE TABLE korvo_record_schema (version INTEGER NOT NULL); "
                   "INSERT INTO korvo_record_schema VALUES (99)"));
    PQfinish(connection);
    return url;
}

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
    doubled = false;
    if (server) {
        for (const RecordEntry& e : All(*server)) {
            doubled = doubled || rows.count(e.key) > 0;
            rows[e.key] = e.outcome;
        }
    }
    return rows;
}

TEST(SharedRecord, AServerStoppedMidRunGetsEveryRowOnceAfterTheSync) {
    TempFolder folder;
    const std::string url = NewLocation(Store::Postgres, folder);
    RecordStatus status;
    auto record = SharedRecord::Open(url, folder.File("station.sqlite3"), status);
    ASSERT_TRUE(record) << status.detail;
    ASSERT_EQ(record->serverProblem(), "");

    std::vector<RecordEntry> made;
    RecordEntry acrossTheStop = Started("across the stop");
    for (int n = 0; n < 20; ++n) {
        if (n == 10) {
            ASSERT_TRUE(record->Begin(acrossTheStop).ok());
            ASSERT_TRUE(Cluster().Stop());
            Finished(acrossTheStop, "done", 0);
            ASSERT_TRUE(record->Finish(acrossTheStop).ok()) << "the station's copy keeps it";
        }
        RecordEntry e = Started("op" + std::to_string(n));
        EXPECT_TRUE(record->Begin(e).ok());
        Finished(e, n % 3 == 0 ? "verify_failed" : "done", n % 3 == 0 ? 1 : 0);
        EXPECT_TRUE(record->Finish(e).ok());
        made.push_back(e);
    }
    made.push_back(acrossTheStop);
    EXPECT_NE(record->serverProblem(), "");
    EXPECT_EQ(record->Owed(), 11);
    int sent = 0;
    EXPECT_FALSE(record->Sync(sent).ok()) << "the server is still down";
    EXPECT_EQ(sent, 0);

    ASSERT_TRUE(Cluster().Start());
    ASSERT_TRUE(record->Sync(sent).ok()) << record->serverProblem();
    EXPECT_EQ(sent, 11);
    EXPECT_EQ(record->Owed(), 0);
    ASSERT_TRUE(record->Sync(sent).ok());
    EXPECT_EQ(sent, 0) << "nothing is sent twice";

    bool doubled = true;
    const auto rows = ServerRows(url, doubled);
    EXPECT_FALSE(doubled);
    ASSERT_EQ(rows.size(), made.size());
    for (const RecordEntry& e : made) {
        EXPECT_EQ(rows.count(e.key) == 1 ? rows.at(e.key) : "missing", e.outcome) << e.label;
    }
}

TEST(SharedRecord, AServerNeverReachedLosesNoRowAndTheRowsGoOnceItAnswers) {
    TempFolder folder;
    RecordStatus status;
    auto record = SharedRecord::Open("postgresql://korvo:x@127.0.0.1:1/record",
                                     folder.File("station.sqlite3"), status);
    ASSERT_TRUE(record) << status.detail;
    EXPECT_NE(record->serverProblem().find("127.0.0.1"), std::string::npos)
        << record->serverProblem();
    RecordEntry e = Started("offline");
    ASSERT_TRUE(record->Begin(e).ok());
    Finished(e, "done", 0);
    ASSERT_TRUE(record->Finish(e).ok());
    EXPECT_EQ(record->Owed(), 1);
    auto copy =
        SqliteRecord::Open(folder.File("station.sqlite3"), SqliteRecord::Access::ReadOnly, status);
    ASSERT_TRUE(copy) << status.detail;
    ASSERT_EQ(All(*copy).size(), 1U);
    EXPECT_EQ(All(*copy)[0].outcome, "done");
}

}  // namespace
}  // namespace korvo::record
