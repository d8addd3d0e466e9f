/*
 * Checks what users and scripts get from the record writers: CSV, JSON and table rows, and the
 * summary counts. Tests build entries with one helper, change only the fields under test, and
 * write them to a string stream. The row tests then split that text into lines, while the summary
 * test first compares the counts and then parses their JSON form. Nothing is shared between tests,
 * so their order doesn't matter.
 */
#include "app/cli/record_output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace korvo::cli {
namespace {

using record::EntryState;
using record::RecordEntry;

// A finished, successful run. The duration fits the two times: 18:50:00.123 to 18:50:21.127 is
// 21,004 ms. Tests rely on these values, so a change here shifts their expected text and counts.
RecordEntry Row(const std::string& label, const std::string& serial = "KORVO001") {
    RecordEntry e;
    e.key = "k-" + label;
    e.started = "2026-12-13T18:50:00.123Z";
    e.ended = "2026-12-13T18:50:21.127Z";
    e.command = "write";
    e.adapterSerial = serial;
    e.boardVersion = "1.6";
    e.imageVersion = "1.8";
    e.outcome = "done";
    e.exitCode = 0;
    e.durationMs = 21'004;
    e.label = label;
    e.state = EntryState::Finished;
    return e;
}

// Splits at each `end` and drops it. A closing `end` adds no empty last line, and text after the
// last `end` still counts as a line: "a\nb" gives "a" and "b", empty text gives none.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const auto next = text.find(end, at);
        // Without a further `end`, `next` is npos and the huge count makes substr take the rest.
        lines.push_back(text.substr(at, next - at));
        at = next == std::string::npos ? text.size() : next + end.size();
    }
    return lines;
}

struct CsvCase {
    std::string name;
    std::string label;
    std::string field;  // the label as its CSV field, and the comma after it
};

class RecordCsv : public ::testing::TestWithParam<CsvCase> {};

TEST_P(RecordCsv, QuotesAFieldOnlyWhereItMust) {
    std::ostringstream out;
    WriteRecordRows({Row(GetParam().label)}, RecordFormat::Csv, out);
    // Splitting at CR LF keeps the bare line feed of the LineBreak case inside its row, so two
    // lines remain: header and entry.
    const auto lines = Lines(out.str(), "\r\n");
    ASSERT_EQ(lines.size(), 2U) << out.str();
    EXPECT_EQ(lines[0].substr(0, 12), "key,started,");
    // The label is the last field but the process, which these rows leave empty.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 14), ",label,process");
    const std::string& row = lines[1];
    // A shorter row would wrap the unsigned subtraction below and make substr throw.
    ASSERT_GE(row.size(), GetParam().field.size());
    EXPECT_EQ(row.substr(row.size() - GetParam().field.size()), GetParam().field) << row;
}

// A comma, quote or line break puts the field in quotes, and inner quotes are doubled; a plain
// space needs none.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordCsv,
    ::testing::Values(CsvCase{"Plain", "board 17", "board 17,"},
                      CsvCase{"Comma", "board 17, left", "\"board 17, left\","},
                      CsvCase{"Quote", "the \"spare\"", "\"the \"\"spare\"\"\","},
                      CsvCase{"LineBreak", "two\nlines", "\"two\nlines\","}),
    [](const auto& info) { return info.param.name; });

TEST(RecordJson, GivesOneObjectALineWithEveryFieldAndNullForWhatIsMissing) {
    RecordEntry running = Row("b");
    running.state = EntryState::Interrupted;
    running.ended.clear();
    running.outcome.clear();
    running.exitCode.reset();
    running.durationMs.reset();
    running.adapterSerial = std::string("KOR\xff") + "VO";  // not UTF-8, as a device may give
    std::ostringstream out;
    WriteRecordRows({Row("a"), running}, RecordFormat::Json, out);
    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 2U);
    const auto a = nlohmann::json::parse(lines[0]);
    const auto b = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(a["outcome"], "done");
    EXPECT_EQ(a["exit_code"], 0);
    EXPECT_EQ(a["duration_ms"], 21'004);
    EXPECT_EQ(a["label"], "a");
    // The entry's own outcome is empty, so this word comes from its state.
    EXPECT_EQ(b["outcome"], "interrupted");
    EXPECT_TRUE(b["exit_code"].is_null());
    EXPECT_TRUE(b["duration_ms"].is_null());
    // The byte FF becomes U+FFFD, three bytes in UTF-8, and the text around it survives.
    EXPECT_EQ(b["adapter_serial"], "KOR\xEF\xBF\xBDVO");
    // Missing values keep their keys, so both objects have the same number of fields.
    EXPECT_EQ(a.size(), b.size());
}

TEST(RecordTable, LinesUpItsColumnsAndShowsNoControlCharacter) {
    RecordEntry strange = Row("c", "\x1b[2JKORVO");
    strange.exitCode = 7;
    strange.outcome = "boot_block_at_risk";
    std::ostringstream out;
    WriteRecordRows({Row("a"), strange}, RecordFormat::Table, out);
    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 3U) << out.str();
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
    // The escape byte is written out as four visible characters.
    EXPECT_NE(lines[2].find("\\x1B[2JKORVO"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[1].substr(0, 19), "2026-12-13 18:50:00");
    // Each column starts at the same place on every line.
    const auto outcome = lines[0].find("outcome");
    EXPECT_EQ(lines[1].substr(outcome, 4), "done");
    EXPECT_EQ(lines[2].substr(outcome, 18), "boot_block_at_risk");
    const auto seconds = lines[0].find("seconds");
    // 21,004 ms is shown in seconds with one decimal.
    EXPECT_EQ(lines[1].substr(seconds, 4), "21.0");
}

TEST(RecordSummary, CountsByOutcomeImageVersionAndDay) {
    RecordEntry older = Row("b");
    older.started = "2026-12-12T23:59:59.999Z";
    older.imageVersion = "1.7";
    older.outcome = "verify_failed";
    // Keeps the outcome "done" from the helper, yet must count as interrupted: the state wins over
    // the outcome.
    RecordEntry interrupted = Row("c");
    interrupted.state = EntryState::Interrupted;
    const auto summary = record::Summarize({Row("a"), older, interrupted, Row("d")});
    EXPECT_EQ(summary.byOutcome,
              (std::map<std::string, int>{{"done", 2}, {"interrupted", 1}, {"verify_failed", 1}}));
    EXPECT_EQ(summary.byImageVersion, (std::map<std::string, int>{{"1.7", 1}, {"1.8", 3}}));
    EXPECT_EQ(summary.byDay, (std::map<std::string, int>{{"2026-12-12", 1}, {"2026-12-13", 3}}));

    std::ostringstream json;
    WriteRecordSummary(summary, true, json);
    const auto object = nlohmann::json::parse(json.str());
    EXPECT_EQ(object["by_outcome"]["done"], 2);
    EXPECT_EQ(object["by_day"]["2026-12-12"], 1);
    EXPECT_EQ(object["by_image_version"]["1.8"], 3);
}

}  // namespace
}  // namespace korvo::cli
