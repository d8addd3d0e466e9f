// The record command reads the record without changing it, except --sync, which only sends.
#include "app/cli/record_command.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>
#include <vector>

#include "app/cli/record_output.h"
#include "app/cli/run_record.h"
#include "record/open_record.h"
#include "record/record_summary.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"

#ifndef _WIN32
#include "record/shared_record.h"
#endif

namespace korvo::cli {
namespace {

using record::RecordStatus;

int Unreadable(Invocation& run, const std::string& location, const RecordStatus& status) {
    return Result(run.reporter, run.options, "record_unreadable", kExitFailed,
                  FillIn(kRecordNotRead, {{"location", ShownLocation(location)},
                                          {"problem", ProblemWords(status)}}));
}

// Sends the rows this station owes the shared record at `location`.
int Sync(Invocation& run, const std::string& location) {
    if (!record::IsServerLocation(location)) {
        return Result(run.reporter, run.options, "usage_error", kExitUsage,
                      std::string(kSyncNeedsServer));
    }
#ifdef _WIN32
    return Unreadable(run, location, {record::RecordProblem::NoServers, ""});
#else
    const std::string& local = run.settings.stationRecord;
    if (local.empty()) {
        return Unreadable(run, location, {record::RecordProblem::CannotOpen, ""});
    }
    std::error_code ignored;  // a folder that cannot be made is said by the open below
    std::filesystem::create_directories(std::filesystem::path(local).parent_path(), ignored);
    RecordStatus status;
    const auto shared = record::SharedRecord::Open(location, local, status);
    if (!shared) {
        return Unreadable(run, local, status);
    }
    int sent = 0;
    const RecordStatus synced = shared->Sync(sent);
    const std::string shown = ShownLocation(location);
    if (!synced.ok()) {
        return Result(run.reporter, run.options, "rows_owed", kExitFailed,
                      FillIn(kRowsStillOwed, {{"count", std::to_string(shared->Owed())},
                                              {"location", shown},
                                              {"detail", synced.detail},
                                              {"local", local}}),
                      {{"sent", sent}, {"owed", shared->Owed()}});
    }
    return Result(run.reporter, run.options, "done", kExitDone,
                  FillIn(kRowsSent, {{"count", std::to_string(sent)}, {"location", shown}}),
                  {{"sent", sent}, {"owed", 0}});
#endif
}

}  // namespace

int ShowRecord(Invocation& run) {
    const Options& options = run.options;
    std::string since;
    std::string until;
    for (auto [option, given, time, bound] :
         {std::tuple{"--since", &options.since, &since, record::TimeBound::Since},
          std::tuple{"--until", &options.until, &until, record::TimeBound::Until}}) {
        if (given->empty()) {
            continue;
        }
        const std::optional<std::string> utc = record::UtcTimeOf(*given, bound);
        if (!utc) {
            return Result(run.reporter, options, "usage_error", kExitUsage,
                          FillIn(kNotATime, {{"option", option}, {"value", *given}}));
        }
        *time = *utc;
    }
    const std::string location =
        options.recordLocation.empty() ? run.settings.defaultRecord : options.recordLocation;
    if (location.empty()) {
        return Unreadable(run, location, {record::RecordProblem::CannotOpen, ""});
    }
    if (options.sync) {
        return Sync(run, location);
    }
    std::vector<record::RecordEntry> rows;
    std::error_code error;
    // The station's record before its first row: nothing recorded yet.
    const bool none = !record::IsServerLocation(location) &&
                      location == run.settings.stationRecord &&
                      !std::filesystem::exists(location, error);
    if (!none) {
        RecordStatus status;
        const auto store = record::OpenRecord(location, false, status);
        if (!store) {
            return Unreadable(run, location, status);
        }
        const record::RecordFilter filter{since, options.serial, options.label, options.outcome,
                                          until};
        if (status = store->Find(filter, rows); !status.ok()) {
            return Unreadable(run, location, status);
        }
    }
    if (options.summary) {
        WriteRecordSummary(record::Summarize(rows), options.json, run.out);
    } else {
        WriteRecordRows(rows,
                        options.json  ? RecordFormat::Json
                        : options.csv ? RecordFormat::Csv
                                      : RecordFormat::Table,
                        run.out);
    }
    run.out.flush();
    return kExitDone;
}

}  // namespace korvo::cli
