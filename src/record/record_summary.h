// The record's rows counted: by outcome, by image version and by day.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "record/record_entry.h"

namespace korvo::record {

struct RecordSummary {
    // An unfinished row counts under "running" or "interrupted"; a row whose image is unknown
    // under "" (the caller's word for it).
    std::map<std::string, int> byOutcome;
    std::map<std::string, int> byImageVersion;
    std::map<std::string, int> byDay;  // the UTC day it started, "2026-12-13"
};

RecordSummary Summarize(const std::vector<RecordEntry>& rows);

}  // namespace korvo::record
