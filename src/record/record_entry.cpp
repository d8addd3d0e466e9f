/*
 * Gives a row its key, its time stamps and the word for its outcome, and brings times written in
 * several ways into the one form the stamps use. That form is UTC with a fixed width, so the
 * record's queries can compare and sort times as plain text. UtcTimeOf walks its text once from
 * left to right, through two small readers that share one position, then reckons on a time point
 * and formats the result.
 */
#include "record/record_entry.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace korvo::record {

// `outcome` is read only for a finished row; in the other two states the word comes from the
// state, whatever `outcome` holds.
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
    // Each draw is written as eight digits with leading zeros (26 becomes "0000001a"), so the key
    // has 32 digits whatever is drawn.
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

namespace {

// Reads `count` decimal digits at `at`, moving past them.
bool ReadDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    // The readers move `at` only past characters that are there, so this subtraction cannot wrap.
    if (text.size() - at < count) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < count; ++i, ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return false;
        }
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

// Takes one character if it is among `choices`; otherwise `at` stays put, so a caller can try an
// optional part and go on.
bool ReadChar(std::string_view text, std::size_t& at, std::string_view choices) {
    if (at < text.size() && choices.find(text[at]) != std::string_view::npos) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> UtcTimeOf(std::string_view text, TimeBound bound) {
    using namespace std::chrono;
    std::size_t at = 0;
    int yearValue = 0, monthValue = 0, dayValue = 0;
    if (!ReadDigits(text, at, 4, yearValue) || !ReadChar(text, at, "-") ||
        !ReadDigits(text, at, 2, monthValue) || !ReadChar(text, at, "-") ||
        !ReadDigits(text, at, 2, dayValue)) {
        return std::nullopt;
    }
    const year_month_day date{year(yearValue), month(static_cast<unsigned>(monthValue)),
                              day(static_cast<unsigned>(dayValue))};
    // Refuses 2026-02-30, which the conversion below would carry over to 2 March.
    if (!date.ok()) {
        return std::nullopt;
    }
    sys_time<milliseconds> time = sys_days(date);
    // Rows are selected with started < until, so "2026-12-31" as an end becomes
    // 2027-01-01T00:00:00.000Z and keeps the whole 31st.
    if (at == text.size()) {
        // A date alone: its day's first moment, or for the end of a span the next day's.
        time += bound == TimeBound::Until ? days(1) : days(0);
    } else {
        int hour = 0, minute = 0, second = 0, millis = 0;
        if (!ReadChar(text, at, "Tt ") || !ReadDigits(text, at, 2, hour) ||
            !ReadChar(text, at, ":") || !ReadDigits(text, at, 2, minute) || hour > 23 ||
            minute > 59) {
            return std::nullopt;
        }
        if (ReadChar(text, at, ":") && (!ReadDigits(text, at, 2, second) || second > 59)) {
            return std::nullopt;
        }
        if (ReadChar(text, at, ".,")) {
            // Milliseconds from the first three digits of the fraction; at least one digit.
            std::size_t digits = 0;
            for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
                if (digits < 3) {
                    millis = millis * 10 + (text[at] - '0');
                }
            }
            // Pads a short fraction: ".5" is read as 5 and becomes 500, while ".1239" has stopped
            // at 123.
            for (std::size_t d = digits; d < 3; ++d) {
                millis *= 10;
            }
            if (digits == 0) {
                return std::nullopt;
            }
        }
        time += hours(hour) + minutes(minute) + seconds(second) + milliseconds(millis);
        // The zone: none or Z is UTC; an offset is the local time's distance from UTC.
        if (!ReadChar(text, at, "Zz") && at < text.size()) {
            const bool east = text[at] == '+';
            int offsetHours = 0, offsetMinutes = 0;
            if (!ReadChar(text, at, "+-") || !ReadDigits(text, at, 2, offsetHours) ||
                offsetHours > 23) {
                return std::nullopt;
            }
            ReadChar(text, at, ":");
            if (at < text.size() &&
                (!ReadDigits(text, at, 2, offsetMinutes) || offsetMinutes > 59)) {
                return std::nullopt;
            }
            const minutes offset = hours(offsetHours) + minutes(offsetMinutes);
            // A "+" zone is ahead of UTC, so its offset is taken off: 2026-12-01T00:30+01:00 is
            // 2026-11-30T23:30:00.000Z. A "-" offset is added.
            time -= east ? offset : -offset;
        }
        if (at != text.size()) {
            return std::nullopt;
        }
    }
    // floor goes to the earlier day before 1970 too, where a cast would round towards zero and
    // leave a negative time of day.
    const sys_days dayOf = floor<days>(time);
    const year_month_day utc{dayOf};
    const hh_mm_ss<milliseconds> clock{time - dayOf};
    // The step to the next day or the offset can leave the four-digit years: "9999-12-31" as an
    // end falls in year 10000, whose text would sort before 2026.
    if (!utc.ok() || static_cast<int>(utc.year()) < 0 || static_cast<int>(utc.year()) > 9999) {
        return std::nullopt;
    }
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(utc.year()), static_cast<unsigned>(utc.month()),
                  static_cast<unsigned>(utc.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()),
                  static_cast<int>(clock.subseconds().count()));
    return std::string(formatted);
}

}  // namespace korvo::record
