// Writes rows into a record, as a run of korvo-flash would: each row begun, then finished.
// Usage: record_writer LOCATION ROWS NAME [--leave-last-running | --station-copy FILE]
// With --leave-last-running it begins one more row and exits without finishing it, as a killed
// process would. With --station-copy, LOCATION is a shared record's server and FILE the
// station's copy, where the rows are kept marked as owed; nothing is sent. Exit 0 when every row
// was kept, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "record/open_record.h"
#include "record/process_identity.h"
#include "record/record_entry.h"

#ifndef _WIN32
#include "record/shared_record.h"
#endif

using namespace korvo::record;

namespace {

RecordEntry Row(const std::string& name, int n) {
    RecordEntry e;
    e.key = NewRecordKey();
    e.started = UtcNow();
    e.host = HostName();
    e.user = "tester";
    e.programVersion = "1.7";
    e.process = ProcessIdentity();
    e.command = "write";
    e.adapterSerial = name;
    e.label = name + "-" + std::to_string(n);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: record_writer LOCATION ROWS NAME [--leave-last-running | "
                     "--station-copy FILE]\n");
        return 2;
    }
    RecordStatus status;
    const std::string option = argc > 4 ? argv[4] : "";
    std::unique_ptr<RecordStore> record;
#ifndef _WIN32
    if (option == "--station-copy" && argc > 5) {
        record = SharedRecord::Open(argv[1], argv[5], status);
    } else
#endif
    {
        record = OpenRecord(argv[1], true, status);
    }
    if (!record) {
        std::fprintf(stderr, "record_writer: %s\n", status.detail.c_str());
        return 1;
    }
    const int rows = std::atoi(argv[2]);
    for (int n = 0; n < rows; ++n) {
        RecordEntry e = Row(argv[3], n);
        status = record->Begin(e);
        if (status.ok()) {
            e.ended = UtcNow();
            e.outcome = "done";
            e.exitCode = 0;
            e.durationMs = 1;
            status = record->Finish(e);
        }
        if (!status.ok()) {
            std::fprintf(stderr, "record_writer: row %d: %s\n", n, status.detail.c_str());
            return 1;
        }
    }
    if (option == "--leave-last-running") {
        return record->Begin(Row(argv[3], rows)).ok() ? 0 : 1;
    }
    return 0;
}
