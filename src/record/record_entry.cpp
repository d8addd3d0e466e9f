#include "record/record_entry.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace korvo::record {

std::string OutcomeWord(const RecordEntry& entry) {
    switch (entry.state) {
        case EntryState::Running:
            return std::string(kRunningWord);
        case EntryState::Interrupted:
            return std::string(kInterruptedWord);
        case EntryState::Finished:
            break;
    }
    return entry.outcome;
}

std::string NewRecordKey() {
    std::random_device random;
    std::string key;
    for (int part = 0; part < 4; ++part) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
        key += digits;
    }
    return key;
}

std::string UtcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[64];  // room for any year the formatter may be handed
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace korvo::record
