// The one way korvo-flash writes JSON, for every event and every row: one compact line, with any
// bytes that are not UTF-8 (a device's serial number or description, a port, a label, a file's
// name may hold any) replaced by U+FFFD rather than refused, so that no text stops a run.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace korvo::cli {

template <typename Json>
std::string JsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace korvo::cli
