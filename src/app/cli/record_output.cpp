#include "app/cli/record_output.h"

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/cli/json_text.h"
#include "texts/user_texts.h"

namespace korvo::cli {

namespace {

using record::RecordEntry;

// A field of a row, by the name the JSON and CSV forms give it: text, or a number that a row
// may lack.
struct Field {
    std::string_view name;
    std::function<std::string(const RecordEntry&)> text;
    std::function<std::optional<long long>(const RecordEntry&)> number;
};

std::optional<long long> Exit(const RecordEntry& e) {
    return e.exitCode ? std::optional<long long>(*e.exitCode) : std::nullopt;
}

const std::array<Field, 21>& Fields() {
    static const std::array<Field, 21> fields{{
        {"key", [](const RecordEntry& e) { return e.key; }, {}},
        {"started", [](const RecordEntry& e) { return e.started; }, {}},
        {"ended", [](const RecordEntry& e) { return e.ended; }, {}},
        {"host", [](const RecordEntry& e) { return e.host; }, {}},
        {"user", [](const RecordEntry& e) { return e.user; }, {}},
        {"program_version", [](const RecordEntry& e) { return e.programVersion; }, {}},
        {"command", [](const RecordEntry& e) { return e.command; }, {}},
        {"adapter_serial", [](const RecordEntry& e) { return e.adapterSerial; }, {}},
        {"adapter_description", [](const RecordEntry& e) { return e.adapterDescription; }, {}},
        {"adapter_port", [](const RecordEntry& e) { return e.adapterPort; }, {}},
        {"board_version", [](const RecordEntry& e) { return e.boardVersion; }, {}},
        {"image_source", [](const RecordEntry& e) { return e.imageSource; }, {}},
        {"image_version", [](const RecordEntry& e) { return e.imageVersion; }, {}},
        {"image_sha256", [](const RecordEntry& e) { return e.imageSha256; }, {}},
        {"outcome", record::OutcomeWord, {}},
        {"exit_code", {}, Exit},
        {"failed_attempts",
         {},
         [](const RecordEntry& e) -> std::optional<long long> { return e.failedAttempts; }},
        {"blocks_rewritten",
         {},
         [](const RecordEntry& e) -> std::optional<long long> { return e.blocksRewritten; }},
        {"duration_ms", {}, [](const RecordEntry& e) { return e.durationMs; }},
        {"label", [](const RecordEntry& e) { return e.label; }, {}},
        {"process", [](const RecordEntry& e) { return e.process; }, {}},
    }};
    return fields;
}

std::string FieldText(const Field& field, const RecordEntry& e) {
    if (field.text) {
        return field.text(e);
    }
    const auto number = field.number(e);
    return number ? std::to_string(*number) : "";
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its quotes doubled.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted(1, '"');
    for (const char c : text) {
        quoted.push_back(c);
        if (c == '"') {
            quoted.push_back('"');
        }
    }
    quoted.push_back('"');
    return quoted;
}

// A value for the terminal: a control character, which could move the cursor or change the
// colours, is shown as \xNN; an empty value as the dash.
std::string Shown(const std::string& text) {
    if (text.empty()) {
        return std::string(kRecordNone);
    }
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Seconds(const RecordEntry& e) {
    if (!e.durationMs) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(*e.durationMs) / 1000.0);
    return text;
}

void WriteTable(const std::vector<RecordEntry>& rows, std::ostream& out) {
    std::vector<std::array<std::string, kRecordColumns.size()>> lines;
    std::array<std::string, kRecordColumns.size()> heading;
    for (std::size_t c = 0; c < heading.size(); ++c) {
        heading[c] = kRecordColumns[c];
    }
    lines.push_back(heading);
    for (const RecordEntry& e : rows) {
        // The start to the second, without its "T" and "Z".
        std::string started = e.started.substr(0, 19);
        if (started.size() > 10) {
            started[10] = ' ';
        }
        lines.push_back(
            {Shown(started), Shown(e.command), Shown(e.adapterSerial),
             Shown(record::OutcomeWord(e)), Shown(e.exitCode ? std::to_string(*e.exitCode) : ""),
             Shown(e.boardVersion), Shown(e.imageVersion), Shown(Seconds(e)), Shown(e.label)});
    }
    std::array<std::size_t, kRecordColumns.size()> widths{};
    for (const auto& line : lines) {
        for (std::size_t c = 0; c < line.size(); ++c) {
            widths[c] = std::max(widths[c], line[c].size());
        }
    }
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t c = 0; c < line.size(); ++c) {
            text += line[c];
            if (c + 1 < line.size()) {
                text += std::string(widths[c] - line[c].size() + 2, ' ');
            }
        }
        out << text << '\n';
    }
}

}  // namespace

void WriteRecordRows(const std::vector<RecordEntry>& rows, RecordFormat format, std::ostream& out) {
    switch (format) {
        case RecordFormat::Table:
            WriteTable(rows, out);
            return;
        case RecordFormat::Json:
            for (const RecordEntry& e : rows) {
                nlohmann::ordered_json line;
                for (const Field& field : Fields()) {
                    if (field.text) {
                        line[std::string(field.name)] = field.text(e);
                    } else if (const auto number = field.number(e)) {
                        line[std::string(field.name)] = *number;
                    } else {
                        line[std::string(field.name)] = nullptr;
                    }
                }
                out << JsonText(line) << '\n';
            }
            return;
        case RecordFormat::Csv: {
            const char* separator = "";
            for (const Field& field : Fields()) {
                out << separator << field.name;
                separator = ",";
            }
            out << "\r\n";
            for (const RecordEntry& e : rows) {
                separator = "";
                for (const Field& field : Fields()) {
                    out << separator << CsvField(FieldText(field, e));
                    separator = ",";
                }
                out << "\r\n";
            }
            return;
        }
    }
}

void WriteRecordSummary(const record::RecordSummary& summary, bool json, std::ostream& out) {
    const std::array<std::pair<std::string_view, const std::map<std::string, int>*>, 3> parts{
        {{"by_outcome", &summary.byOutcome},
         {"by_image_version", &summary.byImageVersion},
         {"by_day", &summary.byDay}}};
    if (json) {
        nlohmann::ordered_json object;
        for (const auto& [name, counts] : parts) {
            object[std::string(name)] = nlohmann::ordered_json::object();
            for (const auto& [key, count] : *counts) {
                object[std::string(name)][key] = count;
            }
        }
        out << JsonText(object) << '\n';
        return;
    }
    const std::array<std::string_view, 3> headings{kRecordByOutcome, kRecordByImageVersion,
                                                   kRecordByDay};
    for (std::size_t p = 0; p < parts.size(); ++p) {
        out << (p == 0 ? "" : "\n") << headings[p] << '\n';
        for (const auto& [key, count] : *parts[p].second) {
            out << "  " << Shown(key) << "  " << count << '\n';
        }
    }
}

}  // namespace korvo::cli
