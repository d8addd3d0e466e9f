/*
 * Turns entries and filters into query parameters, and selected columns back into entries. Both
 * are matched by position alone, so each list here must keep the order of its statement in the
 * header and change together with it. Whether an unfinished row is running or interrupted is not
 * stored but worked out on reading, which is why the outcome filter works on entries and has no
 * parameter.
 */
#include "record/record_schema.h"

#include <charconv>

#include "record/process_identity.h"

namespace korvo::record {

namespace {

constexpr std::size_t kSelectedColumns = 21;

std::optional<std::string> Number(std::optional<long long> number) {
    return number ? std::optional<std::string>(std::to_string(*number)) : std::nullopt;
}

// False when `text` is there but is not a whole number.
bool ReadNumber(const std::optional<std::string>& text, std::optional<long long>& number) {
    number.reset();
    if (!text) {
        return true;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text has to be the number: "12x" gives 12 but stops short, and is refused, as an
    // empty text is.
    if (error != std::errc{} || end != text->data() + text->size()) {
        return false;
    }
    number = value;
    return true;
}

}  // namespace

Values BeginValues(const RecordEntry& e) {
    return {e.key,          e.started,        e.host,
            e.user,         e.programVersion, e.process,
            e.command,      e.adapterSerial,  e.adapterDescription,
            e.adapterPort,  e.boardVersion,   e.imageSource,
            e.imageVersion, e.imageSha256,    e.label};
}

Values FinishValues(const RecordEntry& e) {
    return {e.ended,
            e.boardVersion,
            e.outcome,
            Number(e.exitCode ? std::optional<long long>(*e.exitCode) : std::nullopt),
            Number(e.failedAttempts),
            Number(e.blocksRewritten),
            Number(e.durationMs),
            e.key};
}

Values FilterValues(const RecordFilter& f) {
    return {f.since, f.serial, f.label, f.until};
}

Values PutValues(const RecordEntry& e) {
    // An unfinished row must keep a null `ended`: the statements complete a row only where `ended
    // IS NULL`, and an empty text is not null.
    const auto textOrNull = [](const std::string& text) {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    // These are $1 to $15 with the label last; without it, the six values below take $15 to $20
    // and the label returns as $21.
    Values values = BeginValues(e);
    values.pop_back();  // the label goes last
    values.push_back(textOrNull(e.outcome));
    values.push_back(textOrNull(e.ended));
    values.push_back(Number(e.exitCode ? std::optional<long long>(*e.exitCode) : std::nullopt));
    values.push_back(Number(e.failedAttempts));
    values.push_back(Number(e.blocksRewritten));
    values.push_back(Number(e.durationMs));
    values.push_back(e.label);
    return values;
}

bool EntryFromColumns(const Values& columns, RecordEntry& e) {
    if (columns.size() != kSelectedColumns) {
        return false;
    }
    std::size_t c = 0;
    for (std::string* field :
         {&e.key, &e.started, &e.ended, &e.host, &e.user, &e.programVersion, &e.process, &e.command,
          &e.adapterSerial, &e.adapterDescription, &e.adapterPort, &e.boardVersion, &e.imageSource,
          &e.imageVersion, &e.imageSha256, &e.outcome}) {
        *field = columns[c++].value_or("");
    }
    std::optional<long long> exitCode, failed, rewritten;
    // || runs from left to right, so the columns are taken in order. A bad number stops it with
    // `e` already partly overwritten.
    if (!ReadNumber(columns[c++], exitCode) || !ReadNumber(columns[c++], failed) ||
        !ReadNumber(columns[c++], rewritten) || !ReadNumber(columns[c++], e.durationMs)) {
        return false;
    }
    e.exitCode = exitCode ? std::optional<int>(static_cast<int>(*exitCode)) : std::nullopt;
    e.failedAttempts = static_cast<int>(failed.value_or(0));
    e.blocksRewritten = static_cast<int>(rewritten.value_or(0));
    e.label = columns[c++].value_or("");
    // The end is looked at first, so a finished row stays finished once its process has gone.
    // Without an end, a row from another host counts as running, since its process cannot be
    // asked.
    e.state = !e.ended.empty()                 ? EntryState::Finished
              : ProcessMayBeRunning(e.process) ? EntryState::Running
                                               : EntryState::Interrupted;
    return true;
}

bool MatchesOutcome(const RecordEntry& entry, std::string_view outcome) {
    return outcome.empty() || outcome == OutcomeWord(entry);
}

}  // namespace korvo::record
