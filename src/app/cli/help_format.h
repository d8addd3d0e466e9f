// korvo-flash's help: the top-level help (commands, the options of every command, exit codes)
// and each command's own (its usage and only the options it takes), in lines of at most 80
// columns, made from the command line's own definition.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace korvo::cli {

inline constexpr std::size_t kHelpColumns = 80;

class HelpFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
};

// `text` after `lead` in lines of at most kHelpColumns columns, the text starting at column
// `indent` on every line (on a line of its own after a lead too long for it).
std::string HangingLines(std::string_view lead, std::string_view text, std::size_t indent);

}  // namespace korvo::cli
