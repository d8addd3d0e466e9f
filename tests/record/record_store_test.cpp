/*
 * Tests the record of operations through its public calls: rows are begun, finished, put and found
 * again, on each store that kStores names. The SQLite file gets tests of its own, which build a
 * file, open it as a record and then look at it with plain SQLite calls, past the record's code.
 * Others run many writers at once, or kill one again and again, and count what was kept. The last
 * group checks how the text of a time bound becomes the UTC form that rows use. Tests make their
 * own TempFolder and location, so they share no rows.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "record/sqlite_record.h"
#include "record_test_support.h"

namespace korvo::record {
namespace {

// Holds no state. The tests on this suite are spread over the file and run once per store through
// the one instantiation after the last of them.
class RecordStoreTest : public ::testing::TestWithParam<Store> {};

TEST_P(RecordStoreTest, KeepsEveryFieldOfARowBegunAndFinished) {
    TempFolder folder;
    auto record = OpenForWriting(NewLocation(GetParam(), folder));
    ASSERT_TRUE(record);
    RecordEntry e = Started("board 17");
    ASSERT_TRUE(record->Begin(e).ok());
    // Read between Begin and Finish, to see that a row is stored as soon as it is begun, with no
    // outcome and no exit code yet.
    auto rows = All(*record);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].state, EntryState::Running);
    EXPECT_EQ(rows[0].outcome, "");
    EXPECT_FALSE(rows[0].exitCode.has_value());

    // Also changes boardVersion from "1.6" to "1.8", so the comparison below holds only if Finish
    // stores the board's version anew and not just the outcome fields.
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
    // `again` keeps the key of the finished row, so this Finish aims at that same row with another
    // outcome. It must fail and change nothing.
    Finished(again, "done", 0);
    EXPECT_FALSE(record->Finish(again).ok());
    EXPECT_EQ(All(*record)[0].outcome, "verify_failed");
}

struct FilterCase {
    std::string name;
    // The cases fill it in the order since, adapter serial, label, outcome, until. A field left
    // empty rules no row out, and fields given together must all match.
    RecordFilter filter;
    std::vector<std::string> labels;  // of the rows it gives, oldest first
};

// The parameter pairs a filter with a store, so a case added to kFilters runs on each store
// without further work.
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
        // Row d has no outcome and is never finished. Its process is this test, which is alive, so
        // it counts as running and is the one row that the "running" filter gives.
        if (!row.outcome.empty()) {
            Finished(e, row.outcome, row.outcome == "done" ? 0 : 1);
            ASSERT_TRUE(record->Finish(e).ok());
        }
    }
    std::vector<std::string> labels;
    // c starts exactly at the bound of both SinceATime and UntilATime: the first gives it, the
    // second does not. b starts in the last millisecond of its day and still falls within OneDay.
    for (const RecordEntry& e : All(*record, c.filter)) {
        labels.push_back(e.label);
    }
    EXPECT_EQ(labels, c.labels);
}

// The times as korvo-flash hands them over (UtcTimeOf): since is at or after, until before.
const std::vector<FilterCase> kFilters{
    FilterCase{"None", {}, {"a", "b", "c", "d"}},
    FilterCase{"SinceADay", {"2026-12-02T00:00:00.000Z", "", "", "", ""}, {"b", "c", "d"}},
    FilterCase{"SinceATime", {"2026-12-03T09:00:00.000Z", "", "", "", ""}, {"c", "d"}},
    FilterCase{"UntilADay", {"", "", "", "", "2026-12-03T00:00:00.000Z"}, {"a", "b"}},
    FilterCase{"UntilATime", {"", "", "", "", "2026-12-03T09:00:00.000Z"}, {"a", "b"}},
    FilterCase{
        "OneDay", {"2026-12-02T00:00:00.000Z", "", "", "", "2026-12-03T00:00:00.000Z"}, {"b"}},
    FilterCase{"Serial", {"", "KORVO001", "", "", ""}, {"a", "b", "d"}},
    FilterCase{"Label", {"", "", "c", "", ""}, {"c"}},
    FilterCase{"Outcome", {"", "", "", "done", ""}, {"a", "c"}},
    FilterCase{"Running", {"", "", "", "running", ""}, {"d"}},
    FilterCase{"SerialAndOutcome", {"", "KORVO001", "", "done", ""}, {"a"}},
    FilterCase{"NoMatch", {"", "KORVO009", "", "", ""}, {}}};

INSTANTIATE_TEST_SUITE_P(Cases, RecordFilterTest,
                         ::testing::Combine(::testing::ValuesIn(kFilters), kStores),
                         [](const auto& info) {
                             // Gives names such as "Serial_Sqlite". GoogleTest needs them to be
                             // unique and made of letters, digits and underscores.
                             return std::get<0>(info.param).name + "_" +
                                    StoreName(std::get<1>(info.param));
                         });

TEST_P(RecordStoreTest, TellsARowLeftRunningByAProcessThatEndedFromOneStillRunning) {
    TempFolder folder;
    const std::string path = NewLocation(GetParam(), folder);
    // The writer is asked for 0 rows but leaves one, labelled writer0-0, begun and not finished.
    // RunWriters waits for it to exit, so its process is gone before the rows are read.
    ASSERT_TRUE(RunWriters(path, 1, 0, "--leave-last-running"));
    auto record = OpenForWriting(path);
    ASSERT_TRUE(record);
    // Carries the identity of this test's own process, which is plainly still running.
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
    // "interrupted" works as an outcome in a filter too, and must give the writer's row without
    // the two that may still run.
    EXPECT_EQ(All(*record, {"", "", "", "interrupted", ""}).size(), 1U);
}

struct OpenCase {
    std::string name;
    // A function and not a path, because the cases are built before any test runs, while
    // TempFolder takes its name from the running test.
    std::function<std::string(const TempFolder&)> make;  // gives the path to open
    SqliteRecord::Access access;
    RecordProblem problem;
};

class SqliteRecordOpen : public ::testing::TestWithParam<OpenCase> {};

std::string FileHolding(const TempFolder& folder, const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the path is handed out.
    std::ofstream(folder.File("record.sqlite3")) << text;
    return folder.File("record.sqlite3");
}

// A file at record.sqlite3 made by running `sql` on it.
std::string FileMadeBy(const TempFolder& folder, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(folder.File("record.sqlite3").c_str(), &db);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that gives a string.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    return folder.File("record.sqlite3");
}

// A record of ours that says it has schema `version`.
std::string RecordAtVersion(const TempFolder& folder, int version) {
    // The table has a single column x: the cases need the mark and the version number, not a
    // schema that could take rows.
    return FileMadeBy(folder, "CREATE TABLE operations (x); PRAGMA application_id = " +
                                  std::to_string(kRecordApplicationId) +
                                  "; PRAGMA user_version = " + std::to_string(version));
}

// Another program's database: its own table, and no mark of ours.
std::string InventoryDatabase(const TempFolder& folder) {
    // Sets user_version but not application_id, which SQLite then leaves at 0. A version number
    // alone must not make a file pass for a record.
    return FileMadeBy(folder,
                      "CREATE TABLE inventory (part TEXT, count INTEGER); "
                      "INSERT INTO inventory VALUES ('board', 12); PRAGMA user_version = 3");
}

// Gives the first column of the first row, or -1 when there is none. A statement that could not be
// prepared stays null, and stepping it gives no row, so a missing file or table also ends as -1
// and differs from a count of 0.
long long NumberIn(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    const long long number =
        sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return number;
}

std::string Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST_P(SqliteRecordOpen, SaysWhyItCannotAndLeavesTheFileAsItWas) {
    const OpenCase& c = GetParam();
    TempFolder folder;
    const std::string path = c.make(folder);
    // Remembered because a refused opening must not create a file either: the cases with no file
    // expect none afterwards.
    const bool existed = std::filesystem::exists(path);
    const std::string before = existed ? Bytes(path) : "";
    RecordStatus status;
    EXPECT_EQ(SqliteRecord::Open(path, c.access, status), nullptr);
    EXPECT_EQ(status.problem, c.problem) << status.detail;
    EXPECT_FALSE(status.detail.empty());
    EXPECT_EQ(std::filesystem::exists(path), existed);
    if (existed) {
        // Compares whole contents, so even a changed mark or version in the header of a refused
        // file would show.
        EXPECT_EQ(Bytes(path), before);
    }
}

// A text file is told apart from a database (NotARecord), and a database of another program from a
// record (ForeignFile). Newer schemas and foreign databases are tried with both kinds of access,
// since reading must refuse them as writing does.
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
                 SqliteRecord::Access::ReadOnly, RecordProblem::CannotOpen},
        OpenCase{"AnotherProgramsDatabase", InventoryDatabase, SqliteRecord::Access::ReadWrite,
                 RecordProblem::ForeignFile},
        OpenCase{"AnotherProgramsDatabaseToRead", InventoryDatabase, SqliteRecord::Access::ReadOnly,
                 RecordProblem::ForeignFile},
        OpenCase{
            "AnotherProgramsMarkOnAFileWithNoTables",
            [](const TempFolder& f) { return FileMadeBy(f, "PRAGMA application_id = 1234567"); },
            SqliteRecord::Access::ReadWrite, RecordProblem::ForeignFile},
        OpenCase{"AnotherProgramsMarkOnATableNamedAsOurs",
                 [](const TempFolder& f) {
                     // The table name and the version look like a record's, so the refusal has to
                     // come from the application_id.
                     return FileMadeBy(f,
                                       "CREATE TABLE operations (x); PRAGMA application_id = "
                                       "1234567; PRAGMA user_version = 1");
                 },
                 SqliteRecord::Access::ReadWrite, RecordProblem::ForeignFile}),
    [](const auto& info) { return info.param.name; });

// Files that become a record, or stay one: each opened twice for writing, a row each time, and
// then marked as ours.
struct BecomesRecordCase {
    std::string name;
    std::function<std::string(const TempFolder&)> make;
    // The test adds 2 rows to these: the unmarked record starts with 1 and must end with 3.
    std::size_t rowsBefore;
};

class SqliteRecordMade : public ::testing::TestWithParam<BecomesRecordCase> {};

TEST_P(SqliteRecordMade, KeepsItsRowsAndIsMarkedAsARecord) {
    TempFolder folder;
    const std::string path = GetParam().make(folder);
    // `record` is destroyed at the end of each pass, so the second pass opens the file as the
    // first one left it. That shows that a file just turned into a record is accepted again.
    for (int opening = 0; opening < 2; ++opening) {
        auto record = OpenForWriting(path);
        ASSERT_TRUE(record);
        RecordEntry e = Started("row" + std::to_string(opening));
        EXPECT_TRUE(record->Begin(e).ok());
    }
    RecordStatus status;
    // Opened for reading, so the count comes from what is stored and this opening is not one that
    // adds a row.
    auto reader = SqliteRecord::Open(path, SqliteRecord::Access::ReadOnly, status);
    ASSERT_TRUE(reader) << status.detail;
    EXPECT_EQ(All(*reader).size(), GetParam().rowsBefore + 2);
    // Read with plain SQLite, as the mark and the version must be in the file itself.
    EXPECT_EQ(NumberIn(path, "PRAGMA application_id"), kRecordApplicationId);
    EXPECT_EQ(NumberIn(path, "PRAGMA user_version"), kRecordSchemaVersion);
}

// A record as the program made them before they were marked: the table and its version alone.
std::string UnmarkedRecord(const TempFolder& folder) {
    // Runs the first schema step alone, then adds one row and version 1, and sets no
    // application_id. The start time has a blank and no Z, unlike the rows that Started makes.
    // When opened for writing, the file must gain the mark and the current version and keep this
    // row.
    std::string sql(kRecordSchemaSteps[0]);
    sql +=
        "; INSERT INTO operations (key, started, host, user_name, program_version, process, "
        "command, adapter_serial, adapter_description, adapter_port, board_version, "
        "image_source, image_version, image_sha256, label) VALUES ('k', "
        "'2026-12-01 10:00:00.000', 'h', 'u', '1.7', 'p', 'write', 's', 'd', 'p', '1.6', "
        "'carried', '1.7', 'x', 'old'); PRAGMA user_version = 1";
    return FileMadeBy(folder, sql);
}

// AnEmptyFile has no bytes at all, which SQLite takes as an empty database. VACUUM makes SQLite
// write out a database that has no tables. Both must be taken over as new records, unlike a file
// that carries another program's mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqliteRecordMade,
    ::testing::Values(
        BecomesRecordCase{"NoFile", [](const TempFolder& f) { return f.File("record.sqlite3"); },
                          0},
        BecomesRecordCase{"AnEmptyFile", [](const TempFolder& f) { return FileHolding(f, ""); }, 0},
        BecomesRecordCase{"AnEmptyDatabase",
                          [](const TempFolder& f) { return FileMadeBy(f, "VACUUM"); }, 0},
        BecomesRecordCase{"ARecordMadeBeforeRecordsWereMarked", UnmarkedRecord, 1}),
    [](const auto& info) { return info.param.name; });

#ifndef _WIN32
// A station's copy of a shared record, its writer killed at chosen moments over and over: every
// row it kept carries its mark as owed to the server, so none is left that would never be sent.
TEST(SqliteRecord, AWriterKilledAtAnyMomentLeavesNoRowWithoutItsOwedMark) {
    TempFolder folder;
    const std::string path = folder.File("station.sqlite3");
    // Printed when a check fails, so that the same series of delays can be tried again, though
    // where in its work a writer is hit still depends on the machine.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    for (int kill = 0; kill < 16; ++kill) {
        // Port 1 on loopback stands for a server that cannot be reached, so the rows stay in the
        // station's copy as owed. A million rows keep the writer busy past the longest delay.
        const pid_t writer = StartWriter({"postgresql://korvo:x@127.0.0.1:1/record", "1000000",
                                          "killed" + std::to_string(kill), "--station-copy", path});
        ASSERT_GT(writer, 0);
        // Waits from 40 to 299 ms, so kills may land while the file is being opened as well as
        // between or within writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 260));
        // Reaping makes sure that the killed writer is gone before the next one opens the same
        // file.
        KillAndReap(writer);
    }
    // Without this the next check would pass on an empty table. NumberIn's -1 for a file or table
    // that is not there fails here too.
    EXPECT_GT(NumberIn(path, "SELECT count(*) FROM operations"), 0) << "seed " << seed;
    EXPECT_EQ(NumberIn(path, "SELECT count(*) FROM operations WHERE unsent <> 1"), 0)
        << "seed " << seed;
}
#endif

// Many writers at once, each with its rows: every row is there once.
void ExpectEveryRowOnce(const std::string& path, int writers, int rows) {
    // Opens the record anew, so the count does not rest on anything the writers' own objects hold.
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
    // 8 writers with 50 rows must give 400 rows, 400 keys and 400 labels. The total shows a lost
    // or added row, the keys show two rows under one key, and the labels show one operation stored
    // twice under different keys.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(writers * rows));
    EXPECT_EQ(keys.size(), all.size());
    EXPECT_EQ(labels.size(), all.size());
}

TEST_P(RecordStoreTest, EightProcessesAtOnceKeepEveryRowOnce) {
    TempFolder folder;
    const std::string path = NewLocation(GetParam(), folder);
    // Nothing has opened the location before, so the processes also compete to set up the record,
    // not just to add rows. RunWriters returns true after all of them have ended well, and the
    // rows are counted after that.
    ASSERT_TRUE(RunWriters(path, 8, 50));
    ExpectEveryRowOnce(path, 8, 50);
}

TEST_P(RecordStoreTest, EightThreadsOnOneRecordKeepEveryRowOnce) {
    TempFolder folder;
    const std::string path = NewLocation(GetParam(), folder);
    // One object is shared by the threads, so this tests calls made at once on a single record,
    // where the test above gives each process its own.
    auto record = OpenForWriting(path);
    ASSERT_TRUE(record);
    std::vector<std::thread> threads;
    // Atomic because the threads add to it at the same time.
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int n = 0; n < 50; ++n) {
                RecordEntry e = Started("thread" + std::to_string(t) + "-" + std::to_string(n));
                if (!record->Begin(e).ok()) {
                    ++failures;
                    // A row that was not begun cannot be finished, so it counts as one failure and
                    // not two.
                    continue;
                }
                Finished(e, "done", 0);
                failures += record->Finish(e).ok() ? 0 : 1;
            }
        });
    }
    // Must come before `failures` and the rows are looked at, and before `threads` is destroyed:
    // destroying a thread that has not been joined ends the program.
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
    // Put adds the row when its key is new. The next Put, with the same key, takes it from running
    // to finished.
    ASSERT_TRUE(record->Put(e).ok());
    EXPECT_EQ(All(*record)[0].state, EntryState::Running);
    Finished(e, "done", 0);
    ASSERT_TRUE(record->Put(e).ok());
    RecordEntry later = e;
    Finished(later, "verify_failed", 1);
    // Unlike Finish, Put on a finished row reports success, yet leaves the row as it ended: the
    // outcome stays "done" and the exit code 0. Putting the same row again is therefore no error.
    ASSERT_TRUE(record->Put(later).ok());
    const auto rows = All(*record);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].state, EntryState::Finished);
    EXPECT_EQ(rows[0].outcome, "done");
    EXPECT_EQ(rows[0].exitCode, 0);
}

// Covers the suite's tests wherever they stand in the file. kStores leaves out Postgres on
// Windows.
INSTANTIATE_TEST_SUITE_P(Stores, RecordStoreTest, kStores,
                         [](const auto& info) { return StoreName(info.param); });

// What --since and --until take, and the time each names in the rows' own form.
struct TimeCase {
    std::string text;
    // Matters when the text is a date alone: for Since it means the start of that day, for Until
    // the start of the next. Until leaves out its bound, so "2026-12-01" takes in the whole of
    // that day, and "2026-12-31" moves on to the new year.
    TimeBound bound;
    std::optional<std::string> utc;  // none: refused
};

class UtcTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTime, IsReadAsTheTimeItNamesOrRefused) {
    EXPECT_EQ(UtcTimeOf(GetParam().text, GetParam().bound), GetParam().utc) << GetParam().text;
}

// A time without a zone is taken as UTC, and an offset is subtracted: 00:30+0100 is 23:30 the day
// before, and 22:00-05 on 31 December is 03:00 on 1 January. Fractions come out with three digits,
// so .5 gives .500 and .123456 gives .123. Refused are days that do not exist, 24:00, an hour
// without minutes, an offset of one digit, a point with no digits after it, and a blank at either
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, UtcTime,
    ::testing::Values(
        TimeCase{"2026-12-01", TimeBound::Since, "2026-12-01T00:00:00.000Z"},
        TimeCase{"2026-12-01", TimeBound::Until, "2026-12-02T00:00:00.000Z"},
        TimeCase{"2026-12-31", TimeBound::Until, "2027-01-01T00:00:00.000Z"},
        TimeCase{"2028-02-29", TimeBound::Since, "2028-02-29T00:00:00.000Z"},
        TimeCase{"2026-12-01T08:30", TimeBound::Since, "2026-12-01T08:30:00.000Z"},
        TimeCase{"2026-12-01T08:30", TimeBound::Until, "2026-12-01T08:30:00.000Z"},
        TimeCase{"2026-12-01T08:30:15Z", TimeBound::Since, "2026-12-01T08:30:15.000Z"},
        TimeCase{"2026-12-01T08:30:15.5Z", TimeBound::Since, "2026-12-01T08:30:15.500Z"},
        TimeCase{"2026-12-01T08:30:15.123456", TimeBound::Since, "2026-12-01T08:30:15.123Z"},
        TimeCase{"2026-12-01T09:30+01:00", TimeBound::Since, "2026-12-01T08:30:00.000Z"},
        TimeCase{"2026-12-01T00:30+0100", TimeBound::Since, "2026-11-30T23:30:00.000Z"},
        TimeCase{"2026-12-31T22:00-05", TimeBound::Since, "2027-01-01T03:00:00.000Z"},
        TimeCase{"2026-12-01 08:30:00", TimeBound::Since, "2026-12-01T08:30:00.000Z"},
        TimeCase{"garbage", TimeBound::Since, std::nullopt},
        TimeCase{"2026-12", TimeBound::Since, std::nullopt},
        TimeCase{"2026-13-01", TimeBound::Since, std::nullopt},
        TimeCase{"2027-02-29", TimeBound::Since, std::nullopt},
        TimeCase{"2026-12-01T24:00", TimeBound::Since, std::nullopt},
        TimeCase{"2026-12-01T08:60", TimeBound::Since, std::nullopt},
        TimeCase{"2026-12-01T08", TimeBound::Since, std::nullopt},
        TimeCase{"2026-12-01T08:30:15.", TimeBound::Since, std::nullopt},
        TimeCase{"2026-12-01T08:30+1", TimeBound::Since, std::nullopt},
        TimeCase{"2026-12-01T08:30Z ", TimeBound::Since, std::nullopt},
        TimeCase{"2026-12-01 ", TimeBound::Since, std::nullopt},
        TimeCase{" 2026-12-01", TimeBound::Since, std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace korvo::record
