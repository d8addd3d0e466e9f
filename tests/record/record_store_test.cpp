#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "record/sqlite_record.h"
#include "record_test_support.h"

namespace korvo::record {
namespace {

class RecordStoreTest : public ::testing::TestWithParam<Store> {};

TEST_P(RecordStoreTest, KeepsEveryFieldOfARowBegunAndFinished) {
    TempFolder folder;
    auto record = OpenForWriting(NewLocation(GetParam(), folder));
    ASSERT_TRUE(record);
    RecordEntry e = Started("board 17");
    ASSERT_TRUE(record->Begin(e).ok());
    auto rows = All(*record);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].state, EntryState::Running);
    EXPECT_EQ(rows[0].outcome, "");
    EXPECT_FALSE(rows[0].exitCode.has_value());

    Finished(e, "verify_failed", 1);
    ASSERT_TRUE(record->Finish(e).ok());
    rows = All(*record);
    ASSERT_EQ(rows.size(), 1U);
    const RecordEntry& r = rows[0];
    EXPECT_EQ(r.state, EntryState::Finished);
    const std::vector<std::pair<std::string, std::string>> fields{
        {r.key, e.key},
        {r.started, e.started},
        {r.ended, e.ended},
        {r.host, e.host},
        {r.user, e.user},
        {r.programVersion, e.programVersion},
        {r.process, e.process},
        {r.command, e.command},
        {r.adapterSerial, e.adapterSerial},
        {r.adapterDescription, e.adapterDescription},
        {r.adapterPort, e.adapterPort},
        {r.boardVersion, e.boardVersion},
        {r.imageSource, e.imageSource},
        {r.imageVersion, e.imageVersion},
        {r.imageSha256, e.imageSha256},
        {r.outcome, e.outcome},
        {r.label, e.label}};
    for (const auto& [got, want] : fields) {
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.failedAttempts, 3);
    EXPECT_EQ(r.blocksRewritten, 2);
    EXPECT_EQ(r.durationMs, 21'004);

    // A finished row stays as it ended.
    RecordEntry again = e;
    Finished(again, "done", 0);
    EXPECT_FALSE(record->Finish(again).ok());
    EXPECT_EQ(All(*record)[0].outcome, "verify_failed");
}

struct FilterCase {
    std::string name;
    RecordFilter filter;
    std::vector<std::string> labels;  // of the rows it gives, oldest first
};

class RecordFilterTest : public ::testing::TestWithParam<std::tuple<FilterCase, Store>> {};

TEST_P(RecordFilterTest, GivesTheRowsItNamesOldestFirst) {
    const auto& [c, store] = GetParam();
    TempFolder folder;
    auto record = OpenForWriting(NewLocation(store, folder));
    ASSERT_TRUE(record);
    struct Row {
        std::string label, started, serial, outcome;
    };
    // Made out of order: the query sorts them.
    const std::vector<Row> made{{"c", "2026-12-03T09:00:00.000Z", "KORVO002", "done"},
                                {"a", "2026-12-01T09:00:00.000Z", "KORVO001", "done"},
                                {"d", "2026-12-04T09:00:00.000Z", "KORVO001", ""},
                                {"b", "2026-12-02T23:59:59.999Z", "KORVO001", "verify_failed"}};
    for (const Row& row : made) {
        RecordEntry e = Started(row.label, row.started);
        e.adapterSerial = row.serial;
        ASSERT_TRUE(record->Begin(e).ok());
        if (!row.outcome.empty()) {
            Finished(e, row.outcome, row.outcome == "done" ? 0 : 1);
            ASSERT_TRUE(record->Finish(e).ok());
        }
    }
    std::vector<std::string> labels;
    for (const RecordEntry& e : All(*record, c.filter)) {
        labels.push_back(e.label);
    }
    EXPECT_EQ(labels, c.labels);
}

const std::vector<FilterCase> kFilters{
    FilterCase{"None", {}, {"a", "b", "c", "d"}},
    FilterCase{"SinceADay", {"2026-12-02", "", "", ""}, {"b", "c", "d"}},
    FilterCase{"SinceATime", {"2026-12-03T09:00:00.000Z", "", "", ""}, {"c", "d"}},
    FilterCase{"Serial", {"", "KORVO001", "", ""}, {"a", "b", "d"}},
    FilterCase{"Label", {"", "", "c", ""}, {"c"}},
    FilterCase{"Outcome", {"", "", "", "done"}, {"a", "c"}},
    FilterCase{"Running", {"", "", "", "running"}, {"d"}},
    FilterCase{"SerialAndOutcome", {"", "KORVO001", "", "done"}, {"a"}},
    FilterCase{"NoMatch", {"", "KORVO009", "", ""}, {}}};

INSTANTIATE_TEST_SUITE_P(Cases, RecordFilterTest,
                         ::testing::Combine(::testing::ValuesIn(kFilters), kStores),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" +
                                    StoreName(std::get<1>(info.param));
                         });

TEST_P(RecordStoreTest, TellsARowLeftRunningByAProcessThatEndedFromOneStillRunning) {
    TempFolder folder;
    const std::string path = NewLocation(GetParam(), folder);
    ASSERT_TRUE(RunWriters(path, 1, 0, "--leave-last-running"));
    auto record = OpenForWriting(path);
    ASSERT_TRUE(record);
    RecordEntry mine = Started("mine");
    RecordEntry elsewhere = Started("elsewhere");
    elsewhere.process = "another-station/1/2/3";  // cannot be asked: it may still run
    ASSERT_TRUE(record->Begin(mine).ok());
    ASSERT_TRUE(record->Begin(elsewhere).ok());

    std::map<std::string, EntryState> states;
    for (const RecordEntry& e : All(*record)) {
        states[e.label] = e.state;
    }
    EXPECT_EQ(states["writer0-0"], EntryState::Interrupted);
    EXPECT_EQ(states["mine"], EntryState::Running);
    EXPECT_EQ(states["elsewhere"], EntryState::Running);
    EXPECT_EQ(All(*record, {"", "", "", "interrupted"}).size(), 1U);
}

struct OpenCase {
    std::string name;
    std::function<std::string(const TempFolder&)> make;  // gives the path to open
    SqliteRecord::Access access;
    RecordProblem problem;
};

class SqliteRecordOpen : public ::testing::TestWithParam<OpenCase> {};

std::string FileHolding(const TempFolder& folder, const std::string& text) {
    std::ofstream(folder.File("record.sqlite3")) << text;
    return folder.File("record.sqlite3");
}

std::string RecordAtVersion(const TempFolder& folder, int version) {
    sqlite3* db = nullptr;
    sqlite3_open(folder.File("record.sqlite3").c_str(), &db);
    sqlite3_exec(
        db, ("CREATE TABLE other (x); PRAGMA user_version = " + std::to_string(version)).c_str(),
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return folder.File("record.sqlite3");
}

std::string Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST_P(SqliteRecordOpen, SaysWhyItCannotAndLeavesTheFileAsItWas) {
    const OpenCase& c = GetParam();
    TempFolder folder;
    const std::string path = c.make(folder);
    const bool existed = std::filesystem::exists(path);
    const std::string before = existed ? Bytes(path) : "";
    RecordStatus status;
    EXPECT_EQ(SqliteRecord::Open(path, c.access, status), nullptr);
    EXPECT_EQ(status.problem, c.problem) << status.detail;
    EXPECT_FALSE(status.detail.empty());
    EXPECT_EQ(std::filesystem::exists(path), existed);
    if (existed) {
        EXPECT_EQ(Bytes(path), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqliteRecordOpen,
    ::testing::Values(
        OpenCase{"TextFile",
                 [](const TempFolder& f) { return FileHolding(f, std::string(2000, 'x')); },
                 SqliteRecord::Access::ReadWrite, RecordProblem::NotARecord},
        OpenCase{"NewerSchema", [](const TempFolder& f) { return RecordAtVersion(f, 99); },
                 SqliteRecord::Access::ReadWrite, RecordProblem::NewerSchema},
        OpenCase{"NewerSchemaToRead", [](const TempFolder& f) { return RecordAtVersion(f, 99); },
                 SqliteRecord::Access::ReadOnly, RecordProblem::NewerSchema},
        OpenCase{"NoSuchFolder",
                 [](const TempFolder& f) { return f.File("absent/record.sqlite3"); },
                 SqliteRecord::Access::ReadWrite, RecordProblem::CannotOpen},
        OpenCase{"NoRecordYetToRead", [](const TempFolder& f) { return f.File("record.sqlite3"); },
                 SqliteRecord::Access::ReadOnly, RecordProblem::CannotOpen}),
    [](const auto& info) { return info.param.name; });

TEST(SqliteRecord, AnOlderRecordIsBroughtToThisVersionOnce) {
    TempFolder folder;
    const std::string path = folder.File("record.sqlite3");
    RecordAtVersion(folder, 0);  // a file that holds no record yet
    for (int opening = 0; opening < 2; ++opening) {
        auto record = OpenForWriting(path);
        ASSERT_TRUE(record);
        RecordEntry e = Started("row" + std::to_string(opening));
        EXPECT_TRUE(record->Begin(e).ok());
    }
    RecordStatus status;
    auto reader = SqliteRecord::Open(path, SqliteRecord::Access::ReadOnly, status);
    ASSERT_TRUE(reader) << status.detail;
    EXPECT_EQ(All(*reader).size(), 2U);
}

// Many writers at once, each with its rows: every row is there once.
void ExpectEveryRowOnce(const std::string& path, int writers, int rows) {
    auto record = OpenForWriting(path);
    ASSERT_TRUE(record);
    const auto all = All(*record);
    std::set<std::string> keys;
    std::set<std::string> labels;
    for (const RecordEntry& e : all) {
        keys.insert(e.key);
        labels.insert(e.label);
        EXPECT_EQ(e.state, EntryState::Finished) << e.label;
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(writers * rows));
    EXPECT_EQ(keys.size(), all.size());
    EXPECT_EQ(labels.size(), all.size());
}

TEST_P(RecordStoreTest, EightProcessesAtOnceKeepEveryRowOnce) {
    TempFolder folder;
    const std::string path = NewLocation(GetParam(), folder);
    ASSERT_TRUE(RunWriters(path, 8, 50));
    ExpectEveryRowOnce(path, 8, 50);
}

TEST_P(RecordStoreTest, EightThreadsOnOneRecordKeepEveryRowOnce) {
    TempFolder folder;
    const std::string path = NewLocation(GetParam(), folder);
    auto record = OpenForWriting(path);
    ASSERT_TRUE(record);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 50; ++n) {
                RecordEntry e = Started("thread" + std::to_string(t) + "-" + std::to_string(n));
                if (!record->Begin(e).ok()) {
                    ++failures;
                    continue;
                }
                Finished(e, "done", 0);
                failures += record->Finish(e).ok() ? 0 : 1;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    ExpectEveryRowOnce(path, 8, 50);
}

TEST_P(RecordStoreTest, APutRowIsKeptOnceAndAFinishedRowStaysAsItEnded) {
    TempFolder folder;
    auto record = OpenForWriting(NewLocation(GetParam(), folder));
    ASSERT_TRUE(record);
    RecordEntry e = Started("put");
    ASSERT_TRUE(record->Put(e).ok());
    EXPECT_EQ(All(*record)[0].state, EntryState::Running);
    Finished(e, "done", 0);
    ASSERT_TRUE(record->Put(e).ok());
    RecordEntry later = e;
    Finished(later, "verify_failed", 1);
    ASSERT_TRUE(record->Put(later).ok());
    const auto rows = All(*record);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].state, EntryState::Finished);
    EXPECT_EQ(rows[0].outcome, "done");
    EXPECT_EQ(rows[0].exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordStoreTest, kStores,
                         [](const auto& info) { return StoreName(info.param); });

}  // namespace
}  // namespace korvo::record
