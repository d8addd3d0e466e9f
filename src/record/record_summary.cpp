/*
 * Tallies the rows in one pass: each row adds one to a count in each map, so every map's counts
 * sum to the number of rows.
 */
#include "record/record_summary.h"

namespace korvo::record {

namespace {

constexpr std::size_t kDayLength = 10;  // "2026-12-13"

}  // namespace

RecordSummary Summarize(const std::vector<RecordEntry>& rows) {
    RecordSummary summary;
    for (const RecordEntry& row : rows) {
        ++summary.byOutcome[OutcomeWord(row)];
        ++summary.byImageVersion[row.imageVersion];
        ++summary.byDay[row.started.substr(0, kDayLength)];
    }
    return summary;
}

}  // namespace korvo::record
