// The help's layout: sections of two columns, a name and its words, wrapped at 80 columns.
#include "app/cli/help_format.h"

#include <algorithm>
#include <map>
#include <vector>

#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::cli {
namespace {

// The widest first column before the words move to a line of their own.
constexpr std::size_t kWidestLead = 24;

// A name and its words, as a line of a section lists them.
struct Row {
    std::string lead;
    std::string text;
};

// "-i, --image FILE", "--all", "FILE".
std::string OptionName(const CLI::Option* option) {
    // An option with a positional name and no dashed one is an operand and goes by that name
    // alone. One that has both is listed with its dashes.
    if (option->get_positional() && !option->nonpositional()) {
        return option->get_name(true);
    }
    std::string name;
    for (const std::string& letter : option->get_snames()) {
        name += "-" + letter + ", ";
    }
    for (const std::string& word : option->get_lnames()) {
        name += "--" + word + ", ";
    }
    // Takes off the last ", ". This counts on at least one short or long name having been added,
    // which holds because an option without either has returned above.
    name.resize(name.size() - 2);
    const std::string value = option->get_type_name();
    // A flag expects no items, so it gets no value name: "--all" stays bare, while an option that
    // takes a file reads "-i, --image FILE".
    if (!value.empty() && option->get_items_expected_max() > 0) {
        name += " " + value;
    }
    return name;
}

// A section: its heading, then a line (or more) a row, the words in one column.
std::string Section(std::string_view heading, const std::vector<Row>& rows) {
    // No rows, no heading: a command without operands gets no empty section for its arguments.
    if (rows.empty()) {
        return "";
    }
    // Leads over 22 characters don't count, or one long name would push all the words to the
    // right. Leads of 6, 22 and 30 characters give widest 22 and a text column of 26; the
    // 30-character one then stands on a line of its own.
    std::size_t widest = 0;
    for (const Row& row : rows) {
        if (row.lead.size() + 2 <= kWidestLead) {
            widest = std::max(widest, row.lead.size());
        }
    }
    std::string text = std::string(heading) + "\n";
    for (const Row& row : rows) {
        // The 4 is two spaces before the name and at least two after it, the gap that HangingLines
        // asks for before it puts words on the lead's line.
        text += HangingLines("  " + row.lead, row.text, widest + 4);
    }
    return text + "\n";
}

std::vector<Row> OptionRows(const CLI::App* app, bool positional) {
    std::vector<Row> rows;
    for (const CLI::Option* option : app->get_options()) {
        const bool isPositional = option->get_positional() && !option->nonpositional();
        if (isPositional == positional) {
            rows.push_back({OptionName(option), option->get_description()});
        }
    }
    return rows;
}

// "korvo-flash backup [OPTIONS] FILE", "korvo-flash help [COMMAND]".
std::string Usage(const CLI::App* app, const std::string& name) {
    std::string usage = name + " " + std::string(kOptionsWord);
    for (const CLI::Option* option : app->get_options()) {
        if (option->get_positional() && !option->nonpositional()) {
            const std::string operand = option->get_name(true);
            // Square brackets mark an operand that may be left out.
            usage += option->get_required() ? " " + operand : " [" + operand + "]";
        }
    }
    return usage;
}

// Every option of every command, once, with the commands that take it.
std::vector<Row> OptionsOfTheCommands(const CLI::App* app) {
    std::vector<Row> rows;
    std::map<std::string, std::string> takenBy;
    // The empty filter makes CLI11 return all the subcommands; without an argument it would return
    // the ones parsed from the command line.
    for (const CLI::App* command : app->get_subcommands({})) {
        for (const CLI::Option* option : command->get_options()) {
            const std::string name = OptionName(option);
            // Each command's own help option and its operands are left out.
            if (option == command->get_help_ptr() || !option->nonpositional()) {
                continue;
            }
            // Has to come before takenBy[name] below, which creates the entry. The first command
            // that has the option supplies its description. The key includes the value's name, so
            // the same option with another value name gets a row of its own.
            if (takenBy.count(name) == 0) {
                rows.push_back({name, option->get_description()});
            }
            takenBy[name] += (takenBy[name].empty() ? "" : ", ") + command->get_name();
        }
    }
    for (Row& row : rows) {
        row.text = FillIn(kTakenBy, {{"description", row.text}, {"commands", takenBy[row.lead]}});
    }
    return rows;
}

std::vector<Row> ExitCodeRows() {
    std::vector<Row> rows;
    for (const ExitCodeText& code : kExitCodeTexts) {
        rows.push_back({std::string(code.code), std::string(code.meaning)});
    }
    return rows;
}

std::string TopHelp(const CLI::App* app) {
    std::vector<Row> commands;
    for (const CLI::App* command : app->get_subcommands({})) {
        commands.push_back({command->get_name(), command->get_description()});
    }
    // The paragraphs go through HangingLines with no lead and no indent, which wraps them across
    // the full width. A section ends with a blank line of its own; a paragraph needs the "\n"
    // added after it.
    return std::string(kUsageLabel) + " " + std::string(kTopUsage) + "\n\n" +
           HangingLines("", app->get_description(), 0) + "\n" + Section(kCommandsLabel, commands) +
           Section(kOptionsLabel, OptionRows(app, false)) +
           Section(kOptionsOfTheCommandsLabel, OptionsOfTheCommands(app)) +
           HangingLines("", kHelpHint, 0) + "\n" + Section(kExitCodesLabel, ExitCodeRows()) +
           HangingLines("", kHelpNotes, 0);
}

std::string CommandHelp(const CLI::App* app, const std::string& name) {
    return std::string(kUsageLabel) + " " + Usage(app, name) + "\n\n" +
           HangingLines("", app->get_description(), 0) + "\n" +
           Section(kArgumentsLabel, OptionRows(app, true)) +
           Section(kOptionsLabel, OptionRows(app, false));
}

}  // namespace

std::string HangingLines(std::string_view lead, std::string_view text, std::size_t indent) {
    std::string lines(lead);
    // The lead must leave two spaces before the text column. "  --all" is 7 characters, so with an
    // indent of 12 it is padded by 5; with an indent of 8 the words start on the next line. An
    // empty lead never causes a break.
    if (lines.size() + 2 > indent && !lines.empty()) {
        lines += "\n";
        lines.append(indent, ' ');
    } else {
        // The subtraction can't wrap below zero: here the lead is either empty or at least two
        // characters shorter than the indent.
        lines.append(indent - lines.size(), ' ');
    }
    std::size_t column = indent;
    bool lineEmpty = true;
    std::size_t at = 0;
    while (at < text.size()) {
        // For the last word find returns npos, which min turns into the text's end; the position
        // after it is then past the end, and the loop stops.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        // Comes from a space at the start or from several in a row, which are thus reduced to one.
        if (word.empty()) {
            continue;
        }
        // The 1 is the space before the word. At column 70 a word of 9 fills the line to 80 and
        // one of 10 makes 81. A word too long for any line is still written whole, because an
        // empty line is not broken again.
        if (!lineEmpty && column + 1 + word.size() > kHelpColumns) {
            lines += "\n";
            lines.append(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            lines += ' ';
            ++column;
        }
        lines += word;
        column += word.size();
        lineEmpty = false;
    }
    return lines + "\n";
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode) const {
    // The app without a parent is the program itself and gets the full page; a subcommand gets its
    // own, under the name CLI11 passes in.
    if (app->get_parent() == nullptr) {
        return TopHelp(app);
    }
    return CommandHelp(app, name);
}

}  // namespace korvo::cli
