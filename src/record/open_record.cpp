/*
 * Chooses the store behind a record by the location's prefix alone and hands the opening, with its
 * status, to that store.
 */
#include "record/open_record.h"

#include "record/sqlite_record.h"

#ifndef _WIN32
#include "record/pg_record.h"
#endif

namespace korvo::record {

bool IsServerLocation(const std::string& location) {
    // Searching backwards from position 0 can match only at the start, and case counts.
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<RecordStore> OpenRecord(const std::string& location, bool forWriting,
                                        RecordStatus& status) {
    if (IsServerLocation(location)) {
#ifdef _WIN32
        // Ends here so that a server URL is not taken for an SQLite file name.
        status = {RecordProblem::NoServers, location};
        return nullptr;
#else
        return PgRecord::Open(location, status);
#endif
    }
    return SqliteRecord::Open(
        location, forWriting ? SqliteRecord::Access::ReadWrite : SqliteRecord::Access::ReadOnly,
        status);
}

}  // namespace korvo::record
