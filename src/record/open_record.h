// Opens the record a location names: a postgresql:// URL names a shared server, anything else
// an SQLite file.
#pragma once

#include <memory>
#include <string>

#include "record/record_store.h"

namespace korvo::record {

// True when `location` names a PostgreSQL server.
bool IsServerLocation(const std::string& location);

// Opens the record at `location` for writing rows (or only for reading them); null, with
// `status` saying why, when it cannot.
std::unique_ptr<RecordStore> OpenRecord(const std::string& location, bool forWriting,
                                        RecordStatus& status);

}  // namespace korvo::record
