// The record of every board flashed: where it is kept is a store behind this interface.
#pragma once

#include <string>
#include <vector>

#include "record/record_entry.h"

namespace korvo::record {

// Why a store could not do what it was asked.
enum class RecordProblem {
    None,
    CannotOpen,   // the file or server cannot be opened or reached
    NotARecord,   // the file is not a record (another kind of file, or damaged)
    ForeignFile,  // an SQLite file of another program's, left as it was
    NewerSchema,  // made by a newer program, whose rows this one cannot keep
    ReadOnly,     // the file or folder may not be written
    Full,         // the disk is full
    Busy,         // other writers held the record for longer than a writer waits
    NoServers,    // a shared record, which this build cannot reach (Windows keeps SQLite only)
    Failed        // any other failure of the store
};

struct RecordStatus {
    RecordProblem problem = RecordProblem::None;
    std::string detail;  // the store's own words, for the message
    bool ok() const { return problem == RecordProblem::None; }
};

class RecordStore {
public:
    virtual ~RecordStore() = default;
    // Adds `entry` as a running row.
    virtual RecordStatus Begin(const RecordEntry& entry) = 0;
    // Completes the row with `entry.key` from `entry`'s end fields, in one step.
    virtual RecordStatus Finish(const RecordEntry& entry) = 0;
    // Adds `entry` whole, or completes its running row; a finished row stays as it is, so
    // putting a row twice changes nothing.
    virtual RecordStatus Put(const RecordEntry& entry) = 0;
    // The rows `filter` lets through, oldest first.
    virtual RecordStatus Find(const RecordFilter& filter, std::vector<RecordEntry>& rows) = 0;
};

}  // namespace korvo::record
