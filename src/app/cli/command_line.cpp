// The command line's definition with CLI11: every option once, each command with the options it
// takes, and the words the user typed read into them, with a clear refusal where they do not fit.
#include "app/cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <numeric>

#include "app/cli/help_format.h"
#include "runtime/program_version.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::cli {
namespace {

// An option as every command that takes it defines it.
struct OptionForm {
    // Turns the user's words into options and a command, a text to show, or a usage error. One
    // table describes the options, and it feeds the CLI11 definition, the scan of the words before
    // the command and the suggestions for misspelt names. ReadCommandLine first moves the command
    // word to the front, settles version, help and early refusals, and only then lets CLI11 parse.
    // What CLI11 leaves over, and values that are empty, are checked afterwards, so the refusals
    // use the program's own wording.
    CommandOption bit;
    std::string_view letter;     // the short form without its dash, or empty
    std::string_view word;       // the long form without its dashes
    std::string_view valueName;  // empty for a flag
    std::string_view description;
    // Exactly one of `text` and `flag` is set in each row: `text` for an option with a value,
    // `flag` for one without. AddCommand chooses the kind of option by it.
    std::string Options::*text;
    bool Options::*flag;
};

// Some letters and words occur twice with different bits, because commands describe them
// differently. The lookups by letter and word return the first row, so rows that share a name must
// agree on whether they take a value. The kTakesJson row must also stay ahead of kTakesRecordJson:
// JsonAsked compares the bit of the first "j" it finds.
const OptionForm kOptionForms[] = {
    {kTakesImage, "i", "image", kFileValue, kImageOption, &Options::imagePath, nullptr},
    {kTakesForce, "f", "force", "", kForceOption, nullptr, &Options::force},
    {kTakesForceTrace, "f", "force", "", kForceTraceOption, nullptr, &Options::force},
    {kTakesAll, "", "all", "", kAllOption, nullptr, &Options::all},
    {kTakesSerial, "s", "serial", kSerialValue, kSerialOption, &Options::serial, nullptr},
    {kTakesPort, "p", "port", kPortValue, kPortOption, &Options::port, nullptr},
    {kTakesJson, "j", "json", "", kJsonOption, nullptr, &Options::json},
    {kTakesTrace, "", "trace", kFileValue, kTraceOption, &Options::tracePath, nullptr},
    {kTakesProbe, "", "probe", "", kProbeOption, nullptr, &Options::probe},
    {kTakesRecord, "", "record", kRecordValue, kRecordOption, &Options::recordLocation, nullptr},
    {kTakesNoRecord, "", "no-record", "", kNoRecordOption, nullptr, &Options::noRecord},
    {kTakesLabel, "", "label", kTextValue, kLabelOption, &Options::label, nullptr},
    {kTakesExpectSha256, "", "expect-sha256", kHexValue, kExpectSha256Option,
     &Options::expectSha256, nullptr},
    {kTakesSince, "", "since", kDateValue, kSinceOption, &Options::since, nullptr},
    {kTakesUntil, "", "until", kDateValue, kUntilOption, &Options::until, nullptr},
    {kTakesSerialFilter, "s", "serial", kSerialValue, kSerialFilterOption, &Options::serial,
     nullptr},
    {kTakesLabelFilter, "", "label", kTextValue, kLabelFilterOption, &Options::label, nullptr},
    {kTakesOutcomeFilter, "", "outcome", kOutcomeValue, kOutcomeFilterOption, &Options::outcome,
     nullptr},
    {kTakesRecordJson, "j", "json", "", kRecordJsonOption, nullptr, &Options::json},
    {kTakesCsv, "", "csv", "", kCsvOption, nullptr, &Options::csv},
    {kTakesSummary, "", "summary", "", kSummaryOption, nullptr, &Options::summary},
    {kTakesSync, "", "sync", "", kSyncOption, nullptr, &Options::sync},
    {kTakesVerifyOnly, "", "verify-only", "", kVerifyOnlyOption, nullptr, &Options::verifyOnly},
    {kTakesRetries, "", "retries", kCountValue, kRetriesOption, &Options::retries, nullptr},
    {kTakesLimit, "", "limit", kCountValue, kLimitOption, &Options::limit, nullptr},
    {kTakesLabelPrompt, "", "label-prompt", "", kLabelPromptOption, nullptr, &Options::labelPrompt},
};

const OptionForm* OptionByLetter(char letter) {
    for (const OptionForm& form : kOptionForms) {
        // Rows without a short form have an empty letter, so the size is tested before the first
        // character is read.
        if (form.letter.size() == 1 && form.letter[0] == letter) {
            return &form;
        }
    }
    return nullptr;
}

const OptionForm* OptionByWord(std::string_view word) {
    for (const OptionForm& form : kOptionForms) {
        if (form.word == word) {
            return &form;
        }
    }
    return nullptr;
}

bool IsOption(std::string_view arg) {
    // A lone "-" is not an option but an ordinary word.
    return arg.size() >= 2 && arg[0] == '-';
}

// The option whose value is the next word, when `arg` is one: "--image", "-i", "-ji".
const OptionForm* TakesNextWord(std::string_view arg) {
    if (arg.rfind("--", 0) == 0) {
        // With "--image=x" the word looked up is "image=x", which matches no row. That is the
        // right answer, as the value is already attached and the next word is not part of it.
        const OptionForm* form = OptionByWord(arg.substr(2));
        return form != nullptr && !form->valueName.empty() ? form : nullptr;
    }
    // Walks through joined letters. In "-ji" the flag j is passed over and i, the last letter,
    // takes the next word; in "-ix" the rest, "x", is already the value of i. An unknown letter
    // ends the search.
    for (std::size_t i = 1; i < arg.size(); ++i) {
        const OptionForm* form = OptionByLetter(arg[i]);
        if (form == nullptr) {
            return nullptr;
        }
        if (!form->valueName.empty()) {
            return i + 1 == arg.size() ? form : nullptr;  // else the value follows the letter
        }
    }
    return nullptr;
}

// Looks only at the first `end` words, those written before the command word.
bool AsksFor(const std::vector<std::string>& args, std::size_t end, const char* a, const char* b) {
    return std::any_of(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](const std::string& arg) { return arg == a || arg == b; });
}

// True when --json (or -j, also among other letters) is anywhere on the command line.
bool JsonAsked(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        if (arg == "--json") {
            return true;
        }
        if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') {
            return false;
        }
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const OptionForm* form = OptionByLetter(arg[i]);
            // After a letter that takes a value the rest of the word is that value, so a "j" in it
            // is no request for JSON: "-ij" names an image "j".
            if (form == nullptr || !form->valueName.empty()) {
                return false;
            }
            if (form->bit == kTakesJson) {
                return true;
            }
        }
        return false;
    });
}

const CommandEntry* FindCommand(std::span<const CommandEntry> commands, std::string_view name) {
    for (const CommandEntry& command : commands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

std::vector<std::string_view> NamesOf(std::span<const CommandEntry> commands) {
    std::vector<std::string_view> names;
    for (const CommandEntry& command : commands) {
        names.push_back(command.name);
    }
    return names;
}

std::string UnknownCommand(std::string_view word, std::span<const CommandEntry> commands) {
    // The suggestion is optional; a word that is near no command gets the plain text.
    if (const auto near = NearestName(word, NamesOf(commands))) {
        return FillIn(kUnknownCommandNear, {{"command", word}, {"near", *near}});
    }
    return FillIn(kUnknownCommand, {{"command", word}});
}

// The options written before the command word: "the command word and all after it" order for
// CLI11, or a refusal.
struct Reordered {
    std::vector<std::string> args;  // the command word first
    std::optional<std::string> error;
    bool wantsVersion = false;
    bool wantsHelp = false;
};

// Finds the command word by stepping over the options in front of it, together with their values.
// For example, "--json write -i f" becomes "write --json -i f", so options given early are parsed
// as the command's own.
Reordered CommandWordFirst(const std::vector<std::string>& args,
                           std::span<const CommandEntry> commands) {
    Reordered reordered;
    std::size_t at = 0;
    while (at < args.size() && IsOption(args[at])) {
        if (const OptionForm* form = TakesNextWord(args[at])) {
            // Names the option that lacks its value, not the whole group of letters: for "-ji" the
            // message says "-i".
            const std::string option =
                args[at].rfind("--", 0) == 0 ? args[at] : "-" + std::string(form->letter);
            if (at + 1 == args.size()) {
                reordered.error =
                    FillIn(kValueMissing, {{"option", option}, {"value", form->valueName}});
                return reordered;
            }
            // In "--image verify" the word could be the value or the command, so it is refused
            // instead of guessed.
            if (FindCommand(commands, args[at + 1]) != nullptr) {
                reordered.error = FillIn(
                    kOptionBeforeCommandAmbiguous,
                    {{"option", option}, {"value", args[at + 1]}, {"value_name", form->valueName}});
                return reordered;
            }
            // Steps over the value; the increment below then steps over the option itself.
            ++at;
        }
        ++at;
    }
    reordered.wantsVersion = AsksFor(args, at, "--version", "--version");
    reordered.wantsHelp = AsksFor(args, at, "-h", "--help");
    // No command word was found. That is an error only if neither the version nor the help was
    // asked for.
    if (at == args.size()) {
        if (!reordered.wantsVersion && !reordered.wantsHelp) {
            std::string names;
            for (std::size_t i = 0; i < commands.size(); ++i) {
                // Joins the names with the separator between them and a different joint before the
                // last, with nothing before the first.
                names += i == 0                     ? ""
                         : i + 1 == commands.size() ? std::string(kLastOfList)
                                                    : std::string(kListSeparator);
                names += commands[i].name;
            }
            reordered.error = FillIn(kNoCommand, {{"commands", names}});
        }
        return reordered;
    }
    if (FindCommand(commands, args[at]) == nullptr) {
        reordered.error = UnknownCommand(args[at], commands);
        return reordered;
    }
    // The command word, then what stood before it, then what stood after it. Both groups keep
    // their own order.
    reordered.args.push_back(args[at]);
    reordered.args.insert(reordered.args.end(), args.begin(),
                          args.begin() + static_cast<std::ptrdiff_t>(at));
    reordered.args.insert(reordered.args.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                          args.end());
    return reordered;
}

// Binds the command's operand and options straight to fields of `options`, so that object must
// outlive the parse. Several commands bind the same fields, but only those of the command actually
// given are written.
void AddCommand(CLI::App& app, const CommandEntry& command, Options& options,
                std::string& helpTopic) {
    CLI::App* sub = app.add_subcommand(std::string(command.name), std::string(command.summary));
    sub->set_help_flag("-h,--help", std::string(kHelpOption));
    // Keeps words CLI11 does not know instead of throwing, so that Leftover can explain them and
    // suggest a name.
    sub->allow_extras();
    switch (command.operand) {
        case Operand::None:
            break;
        case Operand::ImageFile:
            sub->add_option(std::string(kFileValue), options.imagePath,
                            std::string(kRestoreFileArgument))
                ->required();
            break;
        case Operand::BackupFile:
            sub->add_option(std::string(kFileValue), options.backupPath,
                            std::string(kBackupFileArgument))
                ->required();
            break;
        case Operand::CommandName:
            // Not required, since help without a command name shows the general help.
            sub->add_option(std::string(kCommandValue), helpTopic, std::string(kCommandArgument));
            break;
    }
    for (const OptionForm& form : kOptionForms) {
        if ((command.options & form.bit) == 0) {
            continue;
        }
        // Builds the form CLI11 expects, "-i,--image", or just "--all" where there is no letter.
        const std::string names =
            (form.letter.empty() ? "" : "-" + std::string(form.letter) + ",") + "--" +
            std::string(form.word);
        if (form.text != nullptr) {
            sub->add_option(names, options.*form.text, std::string(form.description))
                ->type_name(std::string(form.valueName));
        } else {
            sub->add_flag(names, options.*form.flag, std::string(form.description));
        }
    }
}

// Why a value given to `command` cannot be taken: an empty one is never read as none, so that
// a script whose variable is unset is stopped rather than run with the default.
std::optional<std::string> EmptyValue(const CLI::App& sub, const CommandEntry& command,
                                      const Options& options) {
    // restore's FILE: an empty one would be the carried image. (backup's is refused as a file
    // that cannot be written.)
    if (command.operand == Operand::ImageFile && options.imagePath.empty()) {
        return FillIn(kArgumentMissing, {{"command", command.name}, {"argument", kFileValue}});
    }
    for (const OptionForm& form : kOptionForms) {
        if ((command.options & form.bit) == 0 || form.text == nullptr) {
            continue;
        }
        const std::string option = "--" + std::string(form.word);
        const CLI::Option* given = sub.get_option_no_throw(option);
        // The count separates an option given with an empty value from one that was not given; the
        // field is empty in both cases.
        if (given != nullptr && given->count() > 0 && (options.*form.text).empty()) {
            return FillIn(kValueMissing, {{"option", option}, {"value", form.valueName}});
        }
    }
    return std::nullopt;
}

// Why the words after the command word do not fit it, from what CLI11 left over.
std::string Leftover(const CommandEntry& command, const std::vector<std::string>& extras) {
    // Only the first leftover word is reported. The list must not be empty, which both callers
    // check.
    const std::string& extra = extras.front();
    if (!IsOption(extra)) {
        return FillIn(kArgumentNotTaken, {{"command", command.name}, {"argument", extra}});
    }
    // Cuts off an attached value, so "--forse=1" is reported and compared as "--forse".
    const std::string option = extra.substr(0, extra.find('='));
    std::vector<std::string> taken;
    for (const OptionForm& form : kOptionForms) {
        if ((command.options & form.bit) != 0) {
            taken.push_back("--" + std::string(form.word));
        }
    }
    // These views point into the strings of `taken`, which must not change while they are in use.
    const std::vector<std::string_view> names(taken.begin(), taken.end());
    // Only long options get a suggestion; a short one is too brief to compare usefully.
    if (const auto near = NearestName(option, names); near && option.rfind("--", 0) == 0) {
        return FillIn(kOptionNotTakenNear,
                      {{"command", command.name}, {"option", option}, {"near", *near}});
    }
    return FillIn(kOptionNotTaken, {{"command", command.name}, {"option", option}});
}

std::string HelpOf(const CLI::App& app, const CommandEntry* command) {
    const CLI::App* shown =
        command == nullptr ? &app : app.get_subcommand(std::string(command->name));
    const std::string name = command == nullptr
                                 ? std::string(kProgramName)
                                 : std::string(kProgramName) + " " + std::string(command->name);
    return shown->get_formatter()->make_help(shown, name, CLI::AppFormatMode::Normal);
}

// The help that `help [COMMAND]` asks for, or why it cannot be given. Read here rather than by
// CLI11, which would take a command's name after help for a second command.
void AnswerHelp(CommandLine& line, const CLI::App& app, std::span<const CommandEntry> commands,
                const std::vector<std::string>& words) {
    // Dereferenced without a test because the caller has already found this word among the
    // commands.
    const CommandEntry& help = *FindCommand(commands, words.front());
    std::vector<std::string> extras;
    std::string topic;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "-h" || words[i] == "--help") {
            // Asking for help on help wins at once, even over words already set aside as extras.
            line.shown = HelpOf(app, &help);
            return;
        }
        // The first plain word is the topic. An option or a second plain word is refused below,
        // before the topic is looked up.
        if (IsOption(words[i]) || !topic.empty()) {
            extras.push_back(words[i]);
        } else {
            topic = words[i];
        }
    }
    if (!extras.empty()) {
        line.usageError = Leftover(help, extras);
    } else if (topic.empty()) {
        line.shown = HelpOf(app, nullptr);
    } else if (const CommandEntry* command = FindCommand(commands, topic)) {
        line.shown = HelpOf(app, command);
    } else {
        line.usageError = UnknownCommand(topic, commands);
    }
}

}  // namespace

// Fills a table in which d[i][j] is the cost of turning the first i letters of `word` into the
// first j of `name`. For "wirte" and "write" the swapped pair costs 1, and 1 is allowed for five
// letters (5 / 3 = 1), so "write" is suggested. An empty word is near nothing.
std::optional<std::string_view> NearestName(std::string_view word,
                                            const std::vector<std::string_view>& names) {
    std::optional<std::string_view> nearest;
    std::size_t best = 0;
    for (const std::string_view name : names) {
        // The optimal string alignment distance: a swap of two letters side by side counts one.
        std::vector<std::vector<std::size_t>> d(word.size() + 1,
                                                std::vector<std::size_t>(name.size() + 1));
        // The first column and row are the costs against an empty text: one step for each letter.
        for (std::size_t i = 0; i <= word.size(); ++i) {
            d[i][0] = i;
        }
        std::iota(d[0].begin(), d[0].end(), std::size_t{0});
        for (std::size_t i = 1; i <= word.size(); ++i) {
            for (std::size_t j = 1; j <= name.size(); ++j) {
                const std::size_t change = word[i - 1] == name[j - 1] ? 0 : 1;
                // The cheapest of dropping a letter, adding one, and replacing or keeping one.
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
                if (i > 1 && j > 1 && word[i - 1] == name[j - 2] && word[i - 2] == name[j - 1]) {
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
                }
            }
        }
        const std::size_t distance = d[word.size()][name.size()];
        // Near: one slip in a short name, two in a longer one, and never the whole word.
        const std::size_t allowed = std::max<std::size_t>(1, name.size() / 3);
        // The strict comparison with `best` keeps the earlier name on a tie, so the order of
        // `names` decides.
        if (distance <= allowed && distance < word.size() && (!nearest || distance < best)) {
            nearest = name;
            best = distance;
        }
    }
    return nearest;
}

CommandLine ReadCommandLine(const std::vector<std::string>& args,
                            std::span<const CommandEntry> commands) {
    CommandLine line;
    // Set before anything can be refused, so every early return below already carries the user's
    // wish for JSON.
    line.options.json = JsonAsked(args);
    CLI::App app{std::string(kDescription), std::string(kProgramName)};
    // The formatter must be in place before the commands are added, because a CLI11 subcommand
    // copies its parent's when it is created.
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", std::string(kHelpOption));
    app.set_version_flag("--version", std::string(kProgramVersionText),
                         std::string(kVersionOption));
    std::string helpTopic;  // read by AnswerHelp; the option only shows it in the help
    for (const CommandEntry& command : commands) {
        AddCommand(app, command, line.options, helpTopic);
    }
    app.require_subcommand(1);

    Reordered reordered = CommandWordFirst(args, commands);
    const CommandEntry* command =
        reordered.args.empty() ? nullptr : FindCommand(commands, reordered.args.front());
    // Comes before the error, so "--version" is answered even when an unknown command word follows
    // it. A refusal made while stepping over the options returns before this wish is noted, and so
    // still counts.
    if (reordered.wantsVersion) {
        line.shown =
            FillIn(kVersionLine, {{"program", kProgramName}, {"version", kProgramVersionText}}) +
            "\n";
        return line;
    }
    if (reordered.error) {
        line.usageError = std::move(reordered.error);
        return line;
    }
    // Help asked for before the command word is about that command if there is one, else about the
    // program.
    if (reordered.wantsHelp || command == nullptr) {
        line.shown = HelpOf(app, command);
        return line;
    }
    line.options.command = command;
    if (command->operand == Operand::CommandName) {
        AnswerHelp(line, app, commands, reordered.args);
        return line;
    }
    // --option= gives an empty value, which CLI11 would take for a missing one.
    for (const std::string& arg : reordered.args) {
        // Three characters would be "--=", which has no name between the dashes and the equals
        // sign.
        if (arg.size() <= 3 || arg.rfind("--", 0) != 0 || arg.back() != '=') {
            continue;
        }
        // Drops the two dashes and the equals sign: "--image=" has 8 characters, of which the 5 of
        // "image" remain.
        const std::string_view word = std::string_view(arg).substr(2, arg.size() - 3);
        for (const OptionForm& form : kOptionForms) {
            // Only options with a value that this command takes are refused here; others go on to
            // the parse.
            if (form.word == word && form.text != nullptr && (command->options & form.bit) != 0) {
                line.usageError = FillIn(kValueMissing, {{"option", arg.substr(0, arg.size() - 1)},
                                                         {"value", form.valueName}});
                return line;
            }
        }
    }
    // CLI11's parse of a vector takes the words from the back, so they must be handed over in
    // reverse.
    std::vector<std::string> reversed(reordered.args.rbegin(), reordered.args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        line.shown = HelpOf(app, command);
        return line;
    } catch (const CLI::RequiredError&) {
        // CallForHelp and RequiredError are both kinds of ParseError, so they have to be caught
        // before it. The required operands are all named FILE, which is why the message can name
        // it outright.
        line.usageError =
            FillIn(kArgumentMissing, {{"command", command->name}, {"argument", kFileValue}});
        return line;
    } catch (const CLI::ParseError& error) {
        line.usageError = FillIn(kNotUnderstood, {{"problem", error.what()}});
        return line;
    }
    // The recursive form is needed because the unknown words are held by the subcommand, not by
    // the app itself.
    if (const std::vector<std::string> extras = app.remaining(true); !extras.empty()) {
        line.usageError = Leftover(*command, extras);
    } else {
        // Runs only after a clean parse, and sets no error when it returns nothing.
        line.usageError =
            EmptyValue(*app.get_subcommand(std::string(command->name)), *command, line.options);
    }
    return line;
}

}  // namespace korvo::cli
