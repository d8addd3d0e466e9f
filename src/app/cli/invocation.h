// One run of korvo-flash: what it was given, and how it ends (the result on stderr and as the
// last JSON event, a stop by a signal, the trace file opened).
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/korvo_flash.h"
#include "app/cli/reporter.h"
#include "app/cli/run_record.h"

namespace korvo::cli {

struct Invocation {
    const Options& options;
    const DriverFactory& makeDriver;
    Reporter& reporter;
    std::ostream& out;
    std::ostream& err;
    const RunSettings& settings;
    const std::atomic<bool>& interrupt;
    std::vector<std::uint8_t> image;  // the carried image, or the one the command line names
    RunRecord* record = nullptr;      // where each board's row goes; null: no record
};

// The command's name in the result event; empty before one is known.
std::string_view CommandName(const Options& options);

// Ends the run: the outcome in words on stderr and, with --json, the result event, which carries
// `extra` after its own fields. Returns `exitCode`.
int Result(Reporter& reporter, const Options& options, std::string_view outcome, int exitCode,
           const std::string& message,
           nlohmann::ordered_json extra = nlohmann::ordered_json::object());

// The exit code of a run that a signal stopped: the shell's code for that signal.
int StoppedExitCode(const Options& options);
// `text` with the name of the signal that stopped the run in its {signal} place.
std::string StoppedText(std::string_view text, const Options& options);
// Ends a run that a signal stopped before anything was written.
int Stopped(Reporter& reporter, const Options& options);

// Opens the trace file, waiting for a reader if it is a named pipe: the exit code when the run
// ends here.
std::optional<int> OpenTrace(std::ofstream& trace, const std::string& path, Reporter& reporter,
                             const Options& options, const std::atomic<bool>& interrupt);

// "2048 (0x0800)".
std::string AddressText(std::int32_t address);
// "1.7", "2.12": a version as korvo-flash writes it.
std::string Dotted(std::uint8_t major, std::uint8_t minor);

}  // namespace korvo::cli
