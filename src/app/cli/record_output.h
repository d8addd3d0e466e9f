// korvo-flash's record as the user reads it: a table on a terminal, one JSON object a line, or
// CSV (RFC 4180, with a header); and its summary.
#pragma once

#include <ostream>
#include <vector>

#include "record/record_entry.h"
#include "record/record_summary.h"

namespace korvo::cli {

enum class RecordFormat { Table, Json, Csv };

// Writes `rows` in `format`, in their order.
void WriteRecordRows(const std::vector<record::RecordEntry>& rows, RecordFormat format,
                     std::ostream& out);

// Writes the summary as three headed lists, or as one JSON object.
void WriteRecordSummary(const record::RecordSummary& summary, bool json, std::ostream& out);

}  // namespace korvo::cli
