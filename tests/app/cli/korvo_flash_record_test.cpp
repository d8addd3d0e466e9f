// korvo-flash's record, in process on the emulated board: the row each operation leaves, where
// it goes, a record that cannot be kept (which never changes a board's outcome), the image's
// fingerprint, and the record command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "image/image_digest.h"
#include "korvo_flash_rig.h"
#include "record/sqlite_record.h"
#include "transcript_digest.h"
#include "update/flash_sequence.h"

namespace korvo::testing {
namespace {

std::vector<record::RecordEntry> RowsOf(const std::string& path) {
    record::RecordStatus status;
    const auto store =
        record::SqliteRecord::Open(path, record::SqliteRecord::Access::ReadOnly, status);
    EXPECT_TRUE(store) << path << ": " << status.detail;
    std::vector<record::RecordEntry> rows;
    if (store) {
        EXPECT_TRUE(store->Find({}, rows).ok());
    }
    return rows;
}

std::string Sha256Of(const PlainImage& image) {
    return Sha256Hex(image.data(), image.size());
}

void RefuseWrite(EmulatedBoard& board, int occurrence) {
    board.EditAnswer('W', occurrence, [](auto& answer) { answer = {'N', 'O'}; });
}

// One operation and the row it leaves.
struct RowCase {
    std::string name;
    // "{file}" stands for an image file of version 1.9, "{out}" for a backup's file.
    std::vector<std::string> args;
    std::function<void(FlashRig&)> setUp;
    std::string outcome;
    int exitCode;
    std::string boardVersion;  // empty: the board never answered
    bool namesTheImage;        // not for a backup, which writes and compares with no image
    int failedAttempts;
    int blocksRewritten;
};

class KorvoFlashRecordRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(KorvoFlashRecordRow, HoldsWhatHappened) {
    const RowCase& c = GetParam();
    FlashRig rig;
    const PlainImage file = MakePlainImage(0x19);
    WriteFile(rig.File("file.bin"), Bytes(file));
    const PlainImage& used =
        std::find(c.args.begin(), c.args.end(), "{file}") != c.args.end() ? file : rig.image;
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(arg == "{file}"  ? rig.File("file.bin")
                       : arg == "{out}" ? rig.File("backup.bin")
                                        : arg);
    }
    args.insert(args.end(),
                {"--json", "--record", rig.File("record.sqlite3"), "--label", "sticker 17"});
    if (c.setUp) {
        c.setUp(rig);
    }
    const std::string before = record::UtcNow();
    ASSERT_EQ(rig.Run(args), c.exitCode) << rig.err.str();
    const std::string after = record::UtcNow();
    const auto result = rig.JsonLines().back();
    EXPECT_EQ(result["outcome"], c.outcome);
    EXPECT_FALSE(result.contains("recorded")) << result.dump();

    const auto rows = RowsOf(rig.File("record.sqlite3"));
    ASSERT_EQ(rows.size(), 1U);
    const record::RecordEntry& row = rows[0];
    EXPECT_EQ(row.key.size(), 32U);
    EXPECT_EQ(row.state, record::EntryState::Finished);
    EXPECT_LE(before, row.started);
    EXPECT_LE(row.started, row.ended);
    EXPECT_LE(row.ended, after);
    EXPECT_FALSE(row.host.empty());
    EXPECT_FALSE(row.user.empty());
    EXPECT_FALSE(row.programVersion.empty());
    EXPECT_EQ(row.command, c.args[0]);
    EXPECT_EQ(row.adapterSerial, "KORVO001");
    EXPECT_EQ(row.adapterDescription, "Fendral Serial Link");
    EXPECT_EQ(row.boardVersion, c.boardVersion);
    if (c.namesTheImage) {
        EXPECT_EQ(row.imageSource, &used == &file
                                       ? std::filesystem::absolute(rig.File("file.bin")).string()
                                       : std::string("carried"));
        EXPECT_EQ(row.imageVersion, &used == &file ? "1.9" : "1.8");
        EXPECT_EQ(row.imageSha256, Sha256Of(used));
    } else {
        EXPECT_EQ(row.imageSource, "");
        EXPECT_EQ(row.imageSha256, "");
    }
    EXPECT_EQ(row.outcome, c.outcome);
    EXPECT_EQ(row.exitCode, c.exitCode);
    EXPECT_EQ(row.failedAttempts, c.failedAttempts);
    EXPECT_EQ(row.blocksRewritten, c.blocksRewritten);
    ASSERT_TRUE(row.durationMs.has_value());
    EXPECT_GE(*row.durationMs, 0);
    EXPECT_EQ(row.label, "sticker 17");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, KorvoFlashRecordRow,
    ::testing::Values(
        RowCase{"WriteDone", {"write"}, nullptr, "done", 0, "1.7", true, 0, 0},
        // A refused write is written again; a read-back gone wrong is only read again.
        RowCase{"WriteAfterARefusedWrite",
                {"write"},
                [](FlashRig& rig) { RefuseWrite(rig.board, 5); },
                "done",
                0,
                "1.7",
                true,
                1,
                1},
        RowCase{"WriteAfterABadReadBack",
                {"write"},
                [](FlashRig& rig) {
                    rig.board.EditAnswer('R', 7, [](auto& answer) { answer[0] ^= 0xFF; });
                },
                "done",
                0,
                "1.7",
                true,
                1,
                0},
        RowCase{"WriteRefused",
                {"write"},
                [](FlashRig& rig) {
                    for (int i = 1; i <= 60; ++i) {
                        RefuseWrite(rig.board, i);
                    }
                },
                "write_failed",
                1,
                "1.7",
                true,
                kAttemptsPerBlock,
                1},
        RowCase{"NotInUpdateMode",
                {"write"},
                [](FlashRig& rig) {
                    rig.board.loader().identifyAnswer = {'X', 'Y', 0, 0x17};
                },
                "not_in_update_mode",
                4,
                "",
                true,
                0,
                0},
        RowCase{"VerifyEqual",
                {"verify"},
                [](FlashRig& rig) { rig.LoadBoard(rig.image); },
                "equal",
                0,
                "1.7",
                true,
                0,
                0},
        RowCase{"VerifyDiffers", {"verify"}, nullptr, "differs", 6, "1.7", true, 0, 0},
        RowCase{"Backup", {"backup", "{out}"}, nullptr, "done", 0, "1.7", false, 0, 0},
        RowCase{"Restore", {"restore", "{file}"}, nullptr, "done", 0, "1.7", true, 0, 0}),
    [](const auto& info) { return info.param.name; });

// Where the rows go: --record, else the default place; --no-record and info leave none.
struct PlaceCase {
    std::string name;
    std::vector<std::string> args;  // "{other}" stands for another record file
    bool inDefault;
    bool inOther;
};

class KorvoFlashRecordPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(KorvoFlashRecordPlace, IsTheOneAskedFor) {
    const PlaceCase& c = GetParam();
    FlashRig rig;
    // The default place's folder does not exist yet: it is made for the first row.
    rig.defaultRecord = rig.File("state/korvo-flash/record.sqlite3");
    rig.stationRecord = rig.defaultRecord;
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(arg == "{other}" ? rig.File("other.sqlite3") : arg);
    }
    EXPECT_EQ(rig.Run(args), 0) << rig.err.str();
    EXPECT_EQ(rig.err.str().find("record"), std::string::npos) << rig.err.str();
    for (const auto& [path, expected] : {std::pair{rig.defaultRecord, c.inDefault},
                                         std::pair{rig.File("other.sqlite3"), c.inOther}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(std::filesystem::exists(path), expected);
        if (expected) {
            EXPECT_EQ(RowsOf(path).size(), 1U);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, KorvoFlashRecordPlace,
    ::testing::Values(PlaceCase{"Default", {"write"}, true, false},
                      PlaceCase{"RecordOption", {"write", "--record", "{other}"}, false, true},
                      PlaceCase{"NoRecord", {"write", "--no-record"}, false, false},
                      PlaceCase{"InfoRecordsNothing", {"info"}, false, false}),
    [](const auto& info) { return info.param.name; });

// A record that cannot be kept: said, "recorded": false, and the board's outcome as without it.
struct NotKeptCase {
    std::string name;
    // Makes the record's place in `folder` and returns it; empty: the case cannot be made here.
    std::function<std::string(const std::filesystem::path& folder)> make;
    std::string words;
};

#ifndef _WIN32
// A small file system of its own, for a full disk or a read-only one; root only.
class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& at) : m_at(at) {
        std::filesystem::create_directories(at);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=96k") == 0;
    }
    ~SmallDisk() {
        if (m_mounted) {
            ::umount2(m_at.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return m_mounted; }
    bool MakeReadOnly() {
        return ::mount("tmpfs", m_at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=96k") == 0;
    }

private:
    std::filesystem::path m_at;
    bool m_mounted = false;
};
#endif

class KorvoFlashRecordNotKept : public ::testing::TestWithParam<NotKeptCase> {};

TEST_P(KorvoFlashRecordNotKept, NeverChangesTheOutcome) {
    const NotKeptCase& c = GetParam();
    FlashRig rig;
#ifndef _WIN32
    SmallDisk disk(rig.folder / "disk");
    if (c.name == "FullDisk" || c.name == "ReadOnlyDisk") {
        if (!disk.mounted()) {
            GTEST_SKIP() << "mounting a small file system needs root";
        }
        if (c.name == "ReadOnlyDisk") {
            {
                record::RecordStatus status;
                ASSERT_TRUE(record::SqliteRecord::Open((rig.folder / "disk/r.sqlite3").string(),
                                                       record::SqliteRecord::Access::ReadWrite,
                                                       status));
            }
            ASSERT_TRUE(disk.MakeReadOnly());
        } else {
            std::ofstream filler(rig.folder / "disk/filler", std::ios::binary);
            const std::vector<char> block(4096, 'x');
            while (filler.write(block.data(), block.size())) {
            }
        }
    }
#endif
    const std::string location = c.make(rig.folder);
    const auto contents = [&location] {
        return std::filesystem::is_regular_file(location) ? ReadFile(location)
                                                          : std::vector<std::uint8_t>();
    };
    const std::vector<std::uint8_t> before = contents();
    ASSERT_EQ(rig.Run({"write", "--json", "--record", location}), 0) << rig.err.str();
    EXPECT_TRUE(rig.BoardHolds(rig.image));
    EXPECT_NE(rig.err.str().find("the record " + location + " " + c.words), std::string::npos)
        << rig.err.str();
    const auto result = rig.JsonLines().back();
    EXPECT_EQ(result["outcome"], "done");
    EXPECT_EQ(result["recorded"], false);
    // What was there is left as it was.
    EXPECT_EQ(contents(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Places, KorvoFlashRecordNotKept,
    ::testing::Values(NotKeptCase{"NotARecord",
                                  [](const std::filesystem::path& folder) {
                                      const auto path = folder / "notes.txt";
                                      std::ofstream(path) << "a shopping list, not a record\n";
                                      return path.string();
                                  },
                                  "is not a korvo-flash record"},
                      NotKeptCase{"AFolder",
                                  [](const std::filesystem::path& folder) {
                                      std::filesystem::create_directories(folder / "a-folder");
                                      return (folder / "a-folder").string();
                                  },
                                  "cannot be opened"},
                      NotKeptCase{"NoSuchFolder",
                                  [](const std::filesystem::path& folder) {
                                      return (folder / "missing" / "record.sqlite3").string();
                                  },
                                  "cannot be opened"}
#ifndef _WIN32
                      ,
                      NotKeptCase{"FullDisk",
                                  [](const std::filesystem::path& folder) {
                                      return (folder / "disk" / "record.sqlite3").string();
                                  },
                                  ""},
                      NotKeptCase{"ReadOnlyDisk",
                                  [](const std::filesystem::path& folder) {
                                      return (folder / "disk" / "r.sqlite3").string();
                                  },
                                  ""},
                      NotKeptCase{"AnotherProgramsDatabase",
                                  [](const std::filesystem::path& folder) {
                                      const auto path = (folder / "inventory.db").string();
                                      sqlite3* db = nullptr;
                                      sqlite3_open(path.c_str(), &db);
                                      sqlite3_exec(db,
                                                   "CREATE TABLE parts (name TEXT, count "
                                                   "INTEGER); INSERT INTO parts VALUES "
                                                   "('korvo', 40)",
                                                   nullptr, nullptr, nullptr);
                                      sqlite3_close(db);
                                      return path;
                                  },
                                  "holds another program's database"}
#endif
                      ),
    [](const auto& info) { return info.param.name; });

// --expect-sha256: the image is refused before any adapter is opened unless its SHA-256 is the
// one given, in either case.
struct ExpectCase {
    std::string name;
    std::function<std::string(const PlainImage& carried)> value;
    int exitCode;
};

class KorvoFlashExpectSha256 : public ::testing::TestWithParam<ExpectCase> {};

TEST_P(KorvoFlashExpectSha256, RefusesAnyOtherImageBeforeTheAdapterIsOpened) {
    const ExpectCase& c = GetParam();
    for (const std::string command : {"write", "verify", "info"}) {
        SCOPED_TRACE(command);
        FlashRig rig;
        rig.LoadBoard(rig.image);
        const int exitCode = rig.Run({command, "--json", "--expect-sha256", c.value(rig.image)});
        EXPECT_EQ(exitCode, c.exitCode) << rig.err.str();
        if (c.exitCode != 0) {
            EXPECT_EQ(rig.board.callCount(), 0);
            EXPECT_NE(rig.err.str().find("--expect-sha256"), std::string::npos) << rig.err.str();
        }
        if (c.exitCode == 5) {
            EXPECT_EQ(rig.JsonLines().back()["outcome"], "image_refused");
            EXPECT_NE(rig.err.str().find(Sha256Of(rig.image)), std::string::npos);
        }
    }
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Values, KorvoFlashExpectSha256,
    ::testing::Values(
        ExpectCase{"TheImages", [](const PlainImage& image) { return Sha256Of(image); }, 0},
        ExpectCase{"TheImagesInCapitals",
                   [](const PlainImage& image) { return Upper(Sha256Of(image)); }, 0},
        ExpectCase{"AnotherImages",
                   [](const PlainImage&) { return Sha256Of(MakePlainImage(0x19)); }, 5},
        ExpectCase{"TheScrambledFormsHash",
                   [](const PlainImage& image) {
                       const auto stored = Scrambled(image);
                       return Sha256Hex(stored.data(), stored.size());
                   },
                   5},
        ExpectCase{"NotAHash", [](const PlainImage&) { return std::string("45aab3ef"); }, 2}),
    [](const auto& info) { return info.param.name; });

// Recording changes nothing on the wire.
TEST(KorvoFlashRecordWire, IsTheSameWithAndWithoutARecord) {
    std::vector<std::uint64_t> digests;
    for (const bool record : {false, true}) {
        FlashRig rig;
        std::vector<std::string> args{"write"};
        if (record) {
            args.insert(args.end(), {"--record", rig.File("record.sqlite3")});
        }
        ASSERT_EQ(rig.Run(args), 0) << rig.err.str();
        digests.push_back(DigestOf(rig.board.transcript()));
    }
    EXPECT_EQ(digests[0], digests[1]);
}

// The record command: the rows a filter lets through, in each form.
struct QueryCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> present;  // each in the output
    std::vector<std::string> absent;   // none in the output
};

class KorvoFlashRecordCommand : public ::testing::TestWithParam<QueryCase> {};

TEST_P(KorvoFlashRecordCommand, ShowsTheRowsAsked) {
    const QueryCase& c = GetParam();
    FlashRig rig;
    rig.defaultRecord = rig.File("record.sqlite3");
    ASSERT_EQ(rig.Run({"write", "--label", "board-A"}), 0) << rig.err.str();
    ASSERT_EQ(rig.Run({"verify", "--label", "board-B"}), 0) << rig.err.str();
    rig.board.loader().flash()[2048 * 9 + 5] ^= 1;
    ASSERT_EQ(rig.Run({"verify", "--label", "board-C"}), 6) << rig.err.str();

    std::vector<std::string> args{"record"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(rig.Run(args), 0) << rig.err.str();
    const std::string shown = rig.out.str();
    for (const std::string& text : c.present) {
        EXPECT_NE(shown.find(text), std::string::npos) << text << " not in\n" << shown;
    }
    for (const std::string& text : c.absent) {
        EXPECT_EQ(shown.find(text), std::string::npos) << text << " in\n" << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Queries, KorvoFlashRecordCommand,
    ::testing::Values(
        QueryCase{"Every", {}, {"board-A", "board-B", "board-C", "differs"}, {}},
        QueryCase{"ByLabel", {"--label", "board-B"}, {"board-B"}, {"board-A", "board-C"}},
        QueryCase{"ByOutcome", {"--outcome", "differs"}, {"board-C"}, {"board-A", "board-B"}},
        QueryCase{"BySerial", {"-s", "KORVO001"}, {"board-A", "board-C"}, {}},
        QueryCase{"ByOtherSerial", {"--serial", "KORVO002"}, {}, {"board-A", "board-C"}},
        QueryCase{"SinceTomorrow", {"--since", "2999-01-01"}, {}, {"board-A"}},
        QueryCase{"SinceLongAgo", {"--since", "2000-01-01"}, {"board-A", "board-C"}, {}},
        // The table's own form of a time is taken as UTC, as the table shows it.
        QueryCase{"SinceInTheTablesForm", {"--since", "2000-01-01 10:00:00"}, {"board-A"}, {}},
        QueryCase{"UntilLongAgo", {"--until", "2000-01-01"}, {}, {"board-A"}},
        QueryCase{"UntilTomorrow", {"--until", "2999-01-01T00:00+01:00"}, {"board-A"}, {}},
        QueryCase{"UntilAfterSince",
                  {"--since", "2000-01-01", "--until", "2999-12-31"},
                  {"board-A", "board-C"},
                  {}},
        QueryCase{"Csv",
                  {"--csv", "--outcome", "equal"},
                  {"key,started,ended,", ",equal,0,0,0,"},
                  {"board-A"}},
        QueryCase{"Json",
                  {"--json", "--label", "board-A"},
                  {"{\"key\":\"", "\"label\":\"board-A\"", "\"outcome\":\"done\""},
                  {"board-B"}},
        QueryCase{
            "Summary", {"--summary"}, {"By outcome:", "differs", "By image version:", "1.8"}, {}}),
    [](const auto& info) { return info.param.name; });

// A time that is none: a usage error that shows the forms taken, and no table.
class KorvoFlashRecordTime : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(KorvoFlashRecordTime, IsRefusedWithTheFormsItTakes) {
    FlashRig rig;
    rig.defaultRecord = rig.File("record.sqlite3");
    ASSERT_EQ(rig.Run({"write"}), 0) << rig.err.str();
    std::vector<std::string> args{"record"};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    EXPECT_EQ(rig.Run(args), 2);
    EXPECT_EQ(rig.out.str(), "");
    EXPECT_NE(rig.err.str().find(" takes a date or a time: 2026-12-01, 2026-12-01T08:30"),
              std::string::npos)
        << rig.err.str();
    EXPECT_NE(rig.err.str().find("not '" + GetParam().back() + "'"), std::string::npos)
        << rig.err.str();
}

INSTANTIATE_TEST_SUITE_P(Values, KorvoFlashRecordTime,
                         ::testing::Values(std::vector<std::string>{"--since", "garbage"},
                                           std::vector<std::string>{"--until", "yesterday"},
                                           std::vector<std::string>{"--since", "2026-02-30"},
                                           std::vector<std::string>{"--since", "2026-12-01T8:00"},
                                           std::vector<std::string>{"--sync", "--since", "x"}));

TEST(KorvoFlashRecordCommand, OnAStationThatNeverFlashedShowsNoRows) {
    FlashRig rig;
    rig.defaultRecord = rig.File("state/record.sqlite3");
    rig.stationRecord = rig.defaultRecord;
    EXPECT_EQ(rig.Run({"record", "--json"}), 0) << rig.err.str();
    EXPECT_EQ(rig.out.str(), "");
    EXPECT_EQ(rig.Run({"record", "--record", rig.File("missing.sqlite3")}), 1);
    EXPECT_NE(rig.err.str().find("cannot be opened"), std::string::npos) << rig.err.str();
}

#ifndef _WIN32
// A shared record whose server cannot be reached: the flash goes on, the row stays on the
// station marked as owed, and --sync says it is still owed. The password is never shown.
TEST(KorvoFlashSharedRecord, KeepsTheRowOnTheStationWhileTheServerIsAway) {
    FlashRig rig;
    rig.stationRecord = rig.File("station.sqlite3");
    // Port 1 on this machine: nothing listens there.
    const std::string url = "postgresql://station:s3cret@127.0.0.1:1/line?connect_timeout=2";
    ASSERT_EQ(rig.Run({"write", "--json", "--record", url}), 0) << rig.err.str();
    EXPECT_TRUE(rig.BoardHolds(rig.image));
    EXPECT_FALSE(rig.JsonLines().back().contains("recorded"));
    EXPECT_NE(rig.err.str().find("cannot be reached"), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.err.str().find("s3cret"), std::string::npos) << rig.err.str();
    const auto rows = RowsOf(rig.stationRecord);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].outcome, "done");

    EXPECT_EQ(rig.Run({"record", "--sync", "--record", url}), 1) << rig.err.str();
    EXPECT_NE(rig.err.str().find("1 rows are still owed"), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.err.str().find("s3cret"), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.Run({"record", "--sync", "--record", rig.File("plain.sqlite3")}), 2);
}
#endif

}  // namespace
}  // namespace korvo::testing
