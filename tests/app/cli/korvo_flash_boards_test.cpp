// korvo-flash with several adapters attached, in process on emulated boards: the listing, the
// choice of one board, and every board at once, each on its own thread with its own driver.
// Built and run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench_driver.h"
#include "record/sqlite_record.h"
#include "sample_image.h"

namespace korvo::testing {
namespace {

// Runs the whole command in process against emulated boards and judges it from outside: by its
// exit code, its two output streams, the driver calls that each board recorded, and the flash
// contents left behind. A test builds a Bench, changes its boards or settings, then calls RunOn,
// which returns only after the command has ended; the boards are inspected after that. The
// value-parameterised tests take their cases from tables, and the others check what several boards
// at once add: summaries, prefixes, per-board files and the combined exit code. Tests that need
// files use fixed names in the temporary folder and remove them at the end.
struct BenchRun {
    int exitCode;
    std::string out;
    std::string err;
};

// The boards belong to `bench`, not to the run: a second call with the same bench meets the same
// boards as the first left them. `carried` is the scrambled image, whereas Holds compares with the
// plain one.
BenchRun RunOn(Bench& bench, const std::vector<std::string>& args,
               const std::vector<std::uint8_t>& carried, bool terminal = false,
               bool interrupted = false) {
    std::ostringstream out;
    std::ostringstream err;
    // Atomic because boards run on threads of their own. It lives in this frame and the settings
    // hold only its address, so no thread of the command may outlast the call below. The tests set
    // it before the start, not during a run.
    std::atomic<bool> interrupt{interrupted};
    cli::RunSettings settings;
    settings.carriedImage = carried;
    settings.interrupt = &interrupt;
    settings.terminal = terminal;
    // One argument drives both settings, so the tests see either a terminal with lines redrawn in
    // place or plain output, not a mixture.
    settings.redrawLines = terminal;
    const int code = cli::RunKorvoFlash(args, bench.Factory(), out, err, settings);
    return {code, out.str(), err.str()};
}

// Counts recorded driver calls of whatever kind, so even an open that sends nothing is a touch.
// The refusal tests list boards and still expect them untouched, so they rely on a listing leaving
// no record.
bool Touched(const EmulatedBoard& board) {
    return !board.transcript().empty();
}

bool Holds(const EmulatedBoard& board, const PlainImage& plain) {
    // The image carries 8 bytes ahead of block 0, which have no place in the flash. The comparison
    // covers 63 blocks of 2048 bytes, 129,024 in all: image bytes 8 to 129,031 against flash bytes
    // 0 to 129,023. What lies above that in the flash is not looked at.
    return std::equal(plain.begin() + 8, plain.begin() + 8 + 63 * 2048,
                      board.loader().flash().begin());
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // The last argument turns parse exceptions off: a malformed line comes back as a discarded
        // value, so the expectation below can report its text instead of the test ending in an
        // exception.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
        lines.push_back(std::move(parsed));
    }
    return lines;
}

// --- Choosing the board.

struct SelectCase {
    std::string name;
    std::vector<std::string> serials;  // the boards attached, at 0x1011, 0x1012, ...
    bool listing;                      // the driver has the listing calls
    std::vector<std::string> args;
    int exitCode;
    std::string opened;  // the serial number of the one board touched, or empty: none
    std::string said;    // in stderr
};

// Two tests run over this one table, once as written and once with --json added, so a new case has
// to hold in both forms. The text expected in stderr is checked only by the first.
class KorvoFlashChoosesTheBoard : public ::testing::TestWithParam<SelectCase> {};

TEST_P(KorvoFlashChoosesTheBoard, TouchesOnlyTheBoardNamedOrRefuses) {
    const SelectCase& c = GetParam();
    Bench bench(c.serials);
    // Has to be set before RunOn: the factory's lambda reads the bench's `listing` when it makes a
    // driver, not when the bench is built.
    bench.listing = c.listing;
    const auto carried = Scrambled(MakePlainImage());
    const BenchRun run = RunOn(bench, c.args, carried);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const auto& board : bench.boards) {
        // Checks both directions at once. With KORVO002 chosen out of three, its transcript must
        // hold something and those of KORVO001 and KORVO003 must hold nothing; a case that opens
        // no board demands an empty transcript from each one.
        EXPECT_EQ(Touched(*board), board->serialNumber == c.opened) << board->serialNumber;
        EXPECT_FALSE(board->isOpen());
    }
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
}

// The "adapter" event names the adapter opened: its description and serial number as the
// listing gives them, whatever --serial or --port named it by; without the listing calls, the
// description it was opened by and no serial number.
TEST_P(KorvoFlashChoosesTheBoard, NamesTheAdapterOpenedInItsJsonEvent) {
    const SelectCase& c = GetParam();
    Bench bench(c.serials);
    bench.listing = c.listing;
    auto args = c.args;
    // Added after the case's own arguments, which shows as well that the option is taken behind a
    // command and its options.
    args.push_back("--json");
    const BenchRun run = RunOn(bench, args, Scrambled(MakePlainImage()));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    std::vector<nlohmann::json> events;
    for (const auto& line : JsonLines(run.out)) {
        // The default given to value() lets an object without an "event" key pass by instead of
        // throwing.
        if (line.value("event", "") == "adapter") {
            events.push_back(line);
        }
    }
    if (c.opened.empty()) {
        EXPECT_TRUE(events.empty()) << run.out;
        return;
    }
    nlohmann::json expected = {{"event", "adapter"}, {"description", "Fendral Serial Link"}};
    // The events are compared as whole objects below, so this decides both ways: with the listing
    // the serial number must be there, and without it a "serial" key of any content fails the
    // test.
    if (c.listing) {
        expected["serial"] = c.opened;
    }
    // Stops the test here if there is no event, since the next line indexes the first one.
    ASSERT_EQ(events.size(), 1U) << run.out;
    EXPECT_EQ(events[0], expected);
}

// The exit codes fall in three groups: 0 when a board was reached, 2 when the command line leaves
// the choice open or contradicts itself, and 3 when the adapter asked for is absent or cannot be
// looked up. Places follow from Bench, which counts up from 0x1011, so 0x1013 is the third board
// and 0x2000 is nobody's. Without the listing, BenchDriver tries its boards in order and the first
// with a matching description answers, hence KORVO001.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashChoosesTheBoard,
    ::testing::Values(
        SelectCase{"NoneAttached", {}, true, {"info"}, 3, "", "Serial Link interface not found!"},
        SelectCase{"OneAttachedIsUsed", {"KORVO001"}, true, {"info"}, 0, "KORVO001", ""},
        SelectCase{"SeveralAttachedAreRefused",
                   {"KORVO001", "KORVO002"},
                   true,
                   {"write"},
                   2,
                   "",
                   "several adapters are attached; choose one with --serial or --port, or every "
                   "one with --all:\n  KORVO001  0x1011  Fendral Serial Link\n  KORVO002  0x1012  "
                   "Fendral Serial Link\n"},
        SelectCase{"BySerialNumber",
                   {"KORVO001", "KORVO002", "KORVO003"},
                   true,
                   {"info", "--serial", "KORVO002"},
                   0,
                   "KORVO002",
                   ""},
        SelectCase{"ByShortSerialNumber",
                   {"KORVO001", "KORVO002"},
                   true,
                   {"info", "-s", "KORVO002"},
                   0,
                   "KORVO002",
                   ""},
        SelectCase{"ByShortPortBeforeTheCommand",
                   {"KORVO001", "KORVO002"},
                   true,
                   {"-p", "0x1012", "info"},
                   0,
                   "KORVO002",
                   ""},
        SelectCase{"ByPlace",
                   {"KORVO001", "KORVO002", "KORVO003"},
                   true,
                   {"info", "--port", "0x1013"},
                   0,
                   "KORVO003",
                   ""},
        SelectCase{"UnknownSerialNumber",
                   {"KORVO001", "KORVO002"},
                   true,
                   {"write", "--serial", "KORVO009"},
                   3,
                   "",
                   "no adapter with serial number KORVO009 is attached"},
        SelectCase{"UnknownPlace",
                   {"KORVO001"},
                   true,
                   {"write", "--port", "0x2000"},
                   3,
                   "",
                   "no adapter is attached at 0x2000"},
        SelectCase{"SerialAndPortTogether",
                   {"KORVO001"},
                   true,
                   {"write", "--serial", "KORVO001", "--port", "0x1011"},
                   2,
                   "",
                   "--serial and --port"},
        SelectCase{"AllWithASerialNumber",
                   {"KORVO001"},
                   true,
                   {"write", "--all", "--serial", "KORVO001"},
                   2,
                   "",
                   "--all takes no --serial or --port"},
        SelectCase{"NoListingOpensTheFirstByDescription",
                   {"KORVO001", "KORVO002"},
                   false,
                   {"info"},
                   0,
                   "KORVO001",
                   ""},
        SelectCase{"NoListingRefusesASerialNumber",
                   {"KORVO001", "KORVO002"},
                   false,
                   {"info", "--serial", "KORVO002"},
                   3,
                   "",
                   "this driver cannot list adapters"},
        SelectCase{"NoListingRefusesAll",
                   {"KORVO001", "KORVO002"},
                   false,
                   {"verify", "--all"},
                   3,
                   "",
                   "this driver cannot list adapters"}),
    [](const auto& info) { return info.param.name; });

struct ListCase {
    std::string name;
    std::vector<std::string> serials;
    bool listing;
    std::vector<std::string> args;
    int exitCode;
    // Compared with stdout in full, unlike the text in SelectCase, which only has to occur
    // somewhere in stderr.
    std::string out;
};

class KorvoFlashList : public ::testing::TestWithParam<ListCase> {};

TEST_P(KorvoFlashList, PrintsEveryAdapter) {
    const ListCase& c = GetParam();
    Bench bench(c.serials);
    bench.listing = c.listing;
    // The second and third boards differ from the first by position, whatever the case, so a
    // case's expected text has to allow for it. The size checks are needed because the bench's
    // index operator does no range check.
    if (bench.boards.size() > 1) {
        // The version sits in one byte, major number in the high four bits and minor in the low
        // four: 0x2C gives 2 and 12, shown as 2.12 and not as 2.C.
        bench[1].loader().identifyAnswer[3] = 0x2C;  // a board with firmware 2.12
    }
    if (bench.boards.size() > 2) {
        // Only the two leading mark bytes are wrong; the version byte 0x17 would still read as
        // 1.7. The expected "no loader answers" thus shows that the mark is checked before the
        // version is believed.
        bench[2].loader().identifyAnswer = {'X', 'Y', 0, 0x17};  // not in update mode
    }
    const auto carried = Scrambled(MakePlainImage());
    const BenchRun run = RunOn(bench, c.args, carried);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.out);
    for (const auto& board : bench.boards) {
        EXPECT_FALSE(board->isOpen());
    }
}

// The JSON case is compared as text, so key order and spacing count as part of the output. An
// empty listing exits with 3, as a missing adapter does elsewhere, while a driver without the
// listing calls makes `list` itself exit with 1, not the 3 that the board-choosing commands give.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashList,
    ::testing::Values(
        ListCase{"None", {}, true, {"list"}, 3, ""},
        ListCase{"Two",
                 {"KORVO001", "KORVO002"},
                 true,
                 {"list"},
                 0,
                 "KORVO001  0x1011  Fendral Serial Link\nKORVO002  0x1012  Fendral Serial Link\n"},
        ListCase{"Probed",
                 {"KORVO001", "KORVO002", "KORVO003"},
                 true,
                 {"list", "--probe"},
                 0,
                 "KORVO001  0x1011  Fendral Serial Link  loader 1.7\n"
                 "KORVO002  0x1012  Fendral Serial Link  loader 2.12\n"
                 "KORVO003  0x1013  Fendral Serial Link  no loader answers\n"},
        ListCase{"Json",
                 {"KORVO001"},
                 true,
                 {"list", "--json"},
                 0,
                 "{\"event\":\"adapter\",\"serial\":\"KORVO001\",\"place\":\"0x1011\","
                 "\"place_alias\":\"\",\"description\":\"Fendral Serial Link\",\"in_use\":false}\n"
                 "{\"event\":\"result\",\"command\":\"list\",\"outcome\":\"done\",\"exit_code\":0,"
                 "\"message\":\"\",\"count\":1}\n"},
        ListCase{"NotSupported", {"KORVO001"}, false, {"list"}, 1, ""}),
    [](const auto& info) { return info.param.name; });

// --- Every board at once.

void RefuseWrites(EmulatedBoard& board, int from, int to) {
    // Both ends are included, and the count is of this board's answers to 'W' commands, starting
    // at 1. A block is given up after 50 failed attempts (kAttemptsPerBlock), so refusing 1 to 60
    // uses up the first block's budget with some to spare, and no write is accepted at all.
    for (int i = from; i <= to; ++i) {
        board.EditAnswer('W', i, [](auto& answer) { answer = {'N', 'O'}; });
    }
}

// `outcome` is expected in two places, the board's JSON result and its row in the record. `setUp`
// runs before the command starts, while no board thread exists yet.
struct BoardCase {
    std::string serial;
    std::function<void(EmulatedBoard&)> setUp;
    std::string outcome;
    int exitCode;
    bool endsEqualToTheImage;
};

// One healthy board, one with noise on the wire that the recovery absorbs, one that goes silent
// in the middle of the flash and one that refuses the writes.
const std::vector<BoardCase> kFourBoards{
    {"HEALTHY1", [](EmulatedBoard&) {}, "done", 0, true},
    {"NOISY002",
     [](EmulatedBoard& b) {
         // Three kinds of trouble, far apart in the run: an echo with one bit flipped, received
         // bytes with one bit flipped, and an echo that breaks off halfway. Each costs a few
         // attempts at most out of a block's 50, so the board still has to end as "done" with the
         // full image.
         b.EditEcho(40, [](auto& echo) { echo.back() ^= 0x10; });
         b.EditReceived(75, [](auto& bytes) { bytes.back() ^= 0x01; });
         b.EditEcho(120, [](auto& echo) { echo.resize(echo.size() / 2); });
     },
     "done", 0, true},
    {"SILENT03", [](EmulatedBoard& b) { b.DieAfterAnswer('W', 30); }, "board_stopped_answering", 1,
     false},
    {"REFUSES4", [](EmulatedBoard& b) { RefuseWrites(b, 1, 60); }, "write_failed", 1, false},
};

// Each board is judged by three independent witnesses: its result in the JSON output, its row in
// the record and its flash contents. A mix-up between threads would make at least one of them
// disagree with the table.
TEST(KorvoFlashAll, EachOfFourBoardsGetsItsOwnOutcome) {
    std::vector<std::string> serials;
    for (const BoardCase& c : kFourBoards) {
        serials.push_back(c.serial);
    }
    Bench bench(serials);
    for (std::size_t i = 0; i < kFourBoards.size(); ++i) {
        // Bench creates its boards in the order of the serial numbers, so index i means the same
        // board in the table and on the bench; the checks at the end depend on this too.
        kFourBoards[i].setUp(bench[i]);
    }
    const PlainImage image = MakePlainImage();
    const auto carried = Scrambled(image);
    // Every board's thread puts its row into the one record.
    const auto folder = std::filesystem::temp_directory_path() / "korvo-flash-all-record";
    // Rows left by an earlier run that was cut short would otherwise show up as a serial number
    // recorded twice.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string recordPath = (folder / "record.sqlite3").string();
    const BenchRun run =
        RunOn(bench, {"write", "--all", "--json", "--record", recordPath}, carried);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::map<std::string, std::string> rowOutcomes;
    {
        // The inner block ends the store's life before the folder is removed below, because
        // Windows does not delete a file that is still open.
        record::RecordStatus status;
        const auto store =
            record::SqliteRecord::Open(recordPath, record::SqliteRecord::Access::ReadOnly, status);
        ASSERT_TRUE(store) << status.detail;
        std::vector<record::RecordEntry> rows;
        ASSERT_TRUE(store->Find({}, rows).ok());
        for (const auto& row : rows) {
            // emplace reports false when the key is already there, so this demands at most one row
            // for a board; a missing row shows later, when the outcomes are compared.
            EXPECT_TRUE(rowOutcomes.emplace(row.adapterSerial, row.outcome).second)
                << row.adapterSerial << " twice";
        }
    }
    std::filesystem::remove_all(folder);

    std::map<std::string, nlohmann::json> results;
    std::map<std::string, int> recovered;
    nlohmann::json overall;
    for (const nlohmann::json& line : JsonLines(run.out)) {
        ASSERT_TRUE(line.contains("event"));
        if (line["event"] == "recovered") {
            // A map entry starts at zero, so a board that had no such event reads as 0 in the
            // checks below without having been put in.
            ++recovered[line["serial"].get<std::string>()];
        }
        // A result that carries a serial number is one board's, and a result without one is the
        // overall result. Any other event must name its board, since the lines of several threads
        // are mixed in one stream.
        if (line["event"] == "result" && line.contains("serial")) {
            // `overall` stays null until the overall result has been seen, so this fails if a
            // board reports its result after it.
            EXPECT_TRUE(overall.is_null()) << "a board's result after the overall one";
            results[line["serial"].get<std::string>()] = line;
        } else if (line["event"] == "result") {
            overall = line;
        } else {
            EXPECT_TRUE(line.contains("serial")) << line.dump();
        }
    }
    for (std::size_t i = 0; i < kFourBoards.size(); ++i) {
        const BoardCase& c = kFourBoards[i];
        SCOPED_TRACE(c.serial);
        ASSERT_TRUE(results.count(c.serial));
        EXPECT_EQ(results[c.serial]["outcome"], c.outcome);
        EXPECT_EQ(results[c.serial]["exit_code"], c.exitCode);
        // A board without a row gets an empty string from the map here, which equals none of the
        // outcomes in the table.
        EXPECT_EQ(rowOutcomes[c.serial], c.outcome);
        EXPECT_EQ(Holds(bench[i], image), c.endsEqualToTheImage);
        EXPECT_FALSE(bench[i].isOpen());
    }
    // The noise reached the wire, and only that board's.
    EXPECT_GT(recovered["NOISY002"], 0);
    EXPECT_EQ(recovered["HEALTHY1"], 0);
    ASSERT_FALSE(overall.is_null());
    EXPECT_EQ(overall["exit_code"], 1);
    // HEALTHY1 and NOISY002 are the two; recovered noise does not count against a board. The
    // "boards" array has an entry for failed boards as well, hence four.
    EXPECT_EQ(overall["message"], "2 of 4 boards done");
    ASSERT_EQ(overall["boards"].size(), kFourBoards.size());
}

// The exit code is the worst board's, in the order 7, 1, 4, 3, 6, 0.
struct WorstCase {
    std::string name;
    // The number of entries is also the number of boards on the bench, and entry i prepares board
    // i.
    std::vector<std::function<void(EmulatedBoard&)>> setUps;  // one board each
    std::vector<std::string> args;
    int exitCode;
};

class KorvoFlashAllExitCode : public ::testing::TestWithParam<WorstCase> {};

TEST_P(KorvoFlashAllExitCode, IsTheWorstBoards) {
    const WorstCase& c = GetParam();
    std::vector<std::string> serials;
    for (std::size_t i = 0; i < c.setUps.size(); ++i) {
        // Gives KORVO001, KORVO002 and so on; the two fixed zeros keep the names at one length for
        // up to nine boards.
        serials.push_back("KORVO00" + std::to_string(i + 1));
    }
    Bench bench(serials);
    for (std::size_t i = 0; i < c.setUps.size(); ++i) {
        c.setUps[i](bench[i]);
    }
    const auto carried = Scrambled(MakePlainImage());
    const BenchRun run = RunOn(bench, c.args, carried);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
}

const auto kHealthy = [](EmulatedBoard&) {};
const auto kNotInUpdateMode = [](EmulatedBoard& b) {
    b.loader().identifyAnswer = {'X', 'Y', 0, 0x17};
};
// The 62 blocks of the main pass take answers 1 to 62, so the boot block's first attempt gets
// answer 63. Refusing 63 to 112 is exactly 50 answers, the whole budget of that block. The range
// moves if kMainPassBlocks or kAttemptsPerBlock changes.
const auto kBootBlockRefused = [](EmulatedBoard& b) { RefuseWrites(b, 63, 112); };
const auto kRefused = [](EmulatedBoard& b) { RefuseWrites(b, 1, 60); };
const auto kErased = [](EmulatedBoard& b) {
    std::fill(b.loader().flash().begin(), b.loader().flash().end(), 0xFF);
};

// The ranking is not numeric. With one board refusing writes (1) and one not in update mode (4),
// the result must be 1, so taking the highest code would fail; with the boot block refused (7)
// beside a 1 and a 4 it must be 7, so taking the lowest would fail too. The worst board stands in
// the middle or last in these cases, so the first board's code cannot pass for the answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashAllExitCode,
    ::testing::Values(
        WorstCase{"AllDone", {kHealthy, kHealthy}, {"write", "--all"}, 0},
        WorstCase{"BootBlockBeforeAll",
                  {kRefused, kBootBlockRefused, kNotInUpdateMode},
                  {"write", "--all"},
                  7},
        WorstCase{"FailedBeforeNoBoard", {kNotInUpdateMode, kRefused}, {"write", "--all"}, 1},
        WorstCase{"NoBoardBeforeDiffers", {kErased, kNotInUpdateMode}, {"verify", "--all"}, 4},
        WorstCase{"DiffersBeforeEqual", {kHealthy, kErased}, {"verify", "--all"}, 6}),
    [](const auto& info) { return info.param.name; });

TEST(KorvoFlashAll, PrintsASummaryLinePerBoardAndPrefixesEveryMessage) {
    Bench bench({"KORVO001", "KORVO002"});
    RefuseWrites(bench[1], 1, 60);
    const auto carried = Scrambled(MakePlainImage());
    const BenchRun run = RunOn(bench, {"write", "--all"}, carried);
    EXPECT_EQ(run.exitCode, 1);
    std::istringstream out(run.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) {
        lines.push_back(line);
    }
    // One heading and one line for each of the two boards. It ends the test on any other count
    // because the checks below index the three lines.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // rfind with position 0 can match only at the very start, so comparing it with 0 asks whether
    // the line begins with the text.
    EXPECT_EQ(lines[0].rfind("serial    outcome", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("KORVO001  done ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("KORVO002  write_failed ", 0), 0u) << lines[2];
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) {
        // The boards write from their own threads, so the order of their lines is not fixed and
        // only the prefix is checked. The closing count speaks for the whole run and is the one
        // line allowed without a serial number.
        const bool prefixed = line.rfind("KORVO001: ", 0) == 0 || line.rfind("KORVO002: ", 0) == 0;
        EXPECT_TRUE(prefixed || line.rfind("korvo-flash: 1 of 2 boards done", 0) == 0) << line;
    }
    EXPECT_NE(run.err.find("KORVO001: korvo-flash: Flash Complete!"), std::string::npos);
}

// info takes --all, as the refusal to guess advises: each board's versions, prefixed with its
// serial number, then the summary.
TEST(KorvoFlashAll, InfoGivesEveryBoardsVersions) {
    Bench bench({"KORVO001", "KORVO002"});
    bench[1].loader().identifyAnswer[3] = 0x2C;
    // The same bench serves both runs: the refusal comes before a board is opened, and the second
    // run then does what its message advised.
    const BenchRun refused = RunOn(bench, {"info"}, Scrambled(MakePlainImage()));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("or every one with --all:"), std::string::npos) << refused.err;
    const BenchRun run = RunOn(bench, {"info", "--all"}, Scrambled(MakePlainImage()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string line : {"KORVO001: board 1.7\n", "KORVO001: image 1.8\n",
                                   "KORVO002: board 2.12\n", "KORVO002: image 1.8\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find("KORVO002  done "), std::string::npos) << run.out;
    for (const auto& board : bench.boards) {
        for (const auto& record : board->transcript()) {
            // A block write is recognised by its first two bytes, 'W' and 'F'. Other writes are
            // allowed, since asking for the version also sends a command. The size test comes
            // first so that the indexing stays within short records.
            const bool blockWrite = record.call == DriverCall::Write && record.bytes.size() >= 2 &&
                                    record.bytes[0] == 'W' && record.bytes[1] == 'F';
            EXPECT_FALSE(blockWrite) << board->serialNumber;
        }
        EXPECT_FALSE(board->isOpen());
    }
}

// restore takes no --all (a backup is one board's): with several adapters attached, the refusal
// does not advise it.
TEST(KorvoFlashAll, RestoreIsNotAdvisedToTakeAll) {
    Bench bench({"KORVO001", "KORVO002"});
    const auto file = std::filesystem::temp_directory_path() / "korvo-flash-boards-restore.bin";
    const PlainImage image = MakePlainImage();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // Written in the plain form, not scrambled as the carried image is. The surrounding block
        // closes the stream, so the whole file is on disk before the command reads it.
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }
    const BenchRun run = RunOn(bench, {"restore", file.string()}, Scrambled(image));
    EXPECT_EQ(run.exitCode, 2);
    // The expected text runs from "--port" straight into the colon and the first adapter, so
    // nothing can have been put in between; the check after it looks for --all in the rest of
    // stderr.
    EXPECT_NE(run.err.find("korvo-flash: several adapters are attached; choose one with --serial "
                           "or --port:\n  KORVO001"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("--all"), std::string::npos) << run.err;
    const BenchRun all = RunOn(bench, {"restore", file.string(), "--all"}, Scrambled(image));
    EXPECT_EQ(all.exitCode, 2);
    EXPECT_NE(all.err.find("restore takes no option --all"), std::string::npos) << all.err;
    std::filesystem::remove(file);
}

TEST(KorvoFlashAll, OnATerminalEachBoardHasItsOwnLineRedrawnInPlace) {
    Bench bench({"KORVO001", "KORVO002"});
    const auto carried = Scrambled(MakePlainImage());
    const BenchRun run = RunOn(bench, {"write", "--all"}, carried, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The cursor goes up over both lines to redraw them; each board's line ends at its last
    // block, and its messages stand above the lines.
    EXPECT_NE(run.err.find("\x1b[2A"), std::string::npos);
    for (const std::string serial : {"KORVO001", "KORVO002"}) {
        // The carriage return goes to the start of the line and ESC [K clears to its end, so a
        // shorter text leaves no remains of a longer one behind it.
        EXPECT_NE(run.err.find("\r\x1b[K" + serial + ": Writing block 63/63  100 %"),
                  std::string::npos)
            << serial;
        EXPECT_NE(run.err.find("\r\x1b[K" + serial + ": korvo-flash: Flash Complete!\n"),
                  std::string::npos)
            << serial;
    }
    // Progress in the form meant for output that is not a terminal would push the redrawn lines
    // out of place.
    EXPECT_EQ(run.err.find("written and read back"), std::string::npos)
        << "plain progress lines on a terminal";
}

TEST(KorvoFlashAll, CtrlCBeforeTheStartStopsEveryBoardBeforeAnythingIsWritten) {
    Bench bench({"KORVO001", "KORVO002", "KORVO003"});
    const auto carried = Scrambled(MakePlainImage());
    // The last argument sets the interrupt flag before the command starts, so the outcome does not
    // depend on how far a thread has come.
    const BenchRun run = RunOn(bench, {"write", "--all"}, carried, false, true);
    // 130 is the usual shell code for a program ended by Ctrl-C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(run.exitCode, 130) << run.err;
    for (const auto& board : bench.boards) {
        for (const auto& record : board->transcript()) {
            // Stricter than looking for block writes: not even an identify may be sent. Opening
            // and setting up the adapter is still allowed, as long as it is closed again.
            EXPECT_NE(record.call, DriverCall::Write) << board->serialNumber;
        }
        EXPECT_FALSE(board->isOpen());
    }
}

TEST(KorvoFlashAll, TraceGoesToOneFilePerBoard) {
    Bench bench({"KORVO001", "KORVO002"});
    const auto trace = std::filesystem::temp_directory_path() / "korvo-flash-boards-trace";
    // A file left under the bare name would make the last check of this test fail for no fault of
    // the run.
    std::filesystem::remove(trace);
    const auto carried = Scrambled(MakePlainImage());
    const BenchRun all = RunOn(bench, {"verify", "--all", "--trace", trace.string()}, carried);
    ASSERT_EQ(all.exitCode, 6) << all.err;  // erased boards differ from the image
    for (const std::string serial : {"KORVO001", "KORVO002"}) {
        std::string text;
        {
            // Closed before the file is removed: Windows refuses to remove an open file.
            std::ifstream file(trace.string() + "." + serial);
            text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        // The open call is traced with the serial number it was given, which ties the contents of
        // each file to the board in its name.
        EXPECT_NE(text.find("FT_OpenEx(\"" + serial + "\""), std::string::npos) << text;
        std::filesystem::remove(trace.string() + "." + serial);
    }
    // The path given serves only as a stem: with --all the files are this name plus a dot and the
    // serial number, and nothing is written under the name itself.
    EXPECT_FALSE(std::filesystem::exists(trace));
}

TEST(KorvoFlashAll, BackupWritesOneFilePerBoardNamedBySerialNumber) {
    Bench bench({"KORVO001", "KORVO002"});
    const PlainImage image = MakePlainImage();
    // Only the second board gets the image, so the two backups have to differ and files swapped
    // between the boards would be noticed.
    std::copy(image.begin() + 8, image.begin() + 8 + 63 * 2048, bench[1].loader().flash().begin());
    const auto folder = std::filesystem::temp_directory_path() / "korvo-flash-boards-backup";
    // A backup refuses to go over existing files, as the second half of this test shows, so
    // leftovers would make the first run fail.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto carried = Scrambled(image);

    BenchRun run = RunOn(bench, {"backup", "--all", folder.string()}, carried);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int i = 0; i < 2; ++i) {
        std::ifstream file(folder / (bench[i].serialNumber + ".bin"), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                              std::istreambuf_iterator<char>()};
        // A backup has the layout of an image file, with 8 bytes ahead of the blocks. The size
        // must be right before the comparison below, which reads 129,024 bytes from offset 8.
        ASSERT_EQ(bytes.size(), image.size());
        EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.begin() + 8 + 63 * 2048,
                               bench[i].loader().flash().begin()));
    }
    // A second backup finds the files and refuses before any board is touched.
    Bench again({"KORVO001", "KORVO002"});
    run = RunOn(again, {"backup", "--all", folder.string()}, carried);
    EXPECT_EQ(run.exitCode, 5);
    // `again` is a new bench with empty transcripts, so whatever is found here would come from the
    // refused run and not from the first backup.
    EXPECT_FALSE(Touched(again[0]) || Touched(again[1]));
    std::filesystem::remove_all(folder);
}

// Every board's backup file lands in the folder, under a name made from what its adapter
// reports: the serial number, else the port's stable name, else its place in the listing. No name
// a device gives leads out of the folder.
TEST(KorvoFlashAll, BackupFilesStayInTheFolderWhateverTheAdaptersAreCalled) {
    Bench bench({"", "../../outside", "..", "KORVO\x1b[2J01", "", "KORVO002"});
    // Matched to the boards by index. The third board's serial number, "..", cannot serve as a
    // file name, so the last part of its port name is used; the fifth board's port name ends in
    // ".." and is passed over in the same way.
    bench.aliases = {"",
                     "",
                     "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0",
                     "",
                     "/dev/serial/by-path/..",
                     ""};
    const auto carried = Scrambled(MakePlainImage());
    const auto parent = std::filesystem::temp_directory_path() / "korvo-flash-boards-names";
    const auto folder = parent / "backups";
    std::filesystem::remove_all(parent);
    std::filesystem::create_directories(folder);

    const BenchRun run = RunOn(bench, {"backup", "--all", folder.string()}, carried);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
        // A directory made out of part of a name would be listed here too, so the type is checked
        // along with the name.
        EXPECT_EQ(entry.status().type(), std::filesystem::file_type::regular) << names.back();
    }
    std::sort(names.begin(), names.end());
#ifdef _WIN32
    // Windows does not allow a colon in a file name, so there it becomes an underscore; elsewhere
    // the port's name is kept as it is.
    const std::string byPath = "pci-0000_00_14.0-usb-0_1.2_1.0-port0.bin";
#else
    const std::string byPath = "pci-0000:00:14.0-usb-0:1.2:1.0-port0.bin";
#endif
    // Separators and control characters turn into underscores: "../../outside" becomes
    // ".._.._outside", and the escape character in the fourth serial number becomes the one before
    // "[2J01". The number in "adapter-5" is the place in the listing counted from 1.
    std::vector<std::string> expected{".._.._outside.bin", "KORVO002.bin",  "KORVO_[2J01.bin",
                                      "adapter-1.bin",     "adapter-5.bin", byPath};
    // Both lists are sorted because a directory is read in no particular order and the port's name
    // differs by platform.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    std::vector<std::filesystem::path> beside;
    for (const auto& entry : std::filesystem::directory_iterator(parent)) {
        beside.push_back(entry.path());
    }
    // Catches a file one level up. One that went farther would be missing from the six names
    // compared above.
    EXPECT_EQ(beside, std::vector<std::filesystem::path>{folder}) << "a file outside the folder";
    std::filesystem::remove_all(parent);
}

}  // namespace
}  // namespace korvo::testing
