// How a run of korvo-flash ends, in words and in its result event.
#include "app/cli/invocation.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/cli/user_files.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::cli {

// The command is a null pointer until one has been found, and a usage error reported before then
// still needs this value.
std::string_view CommandName(const Options& options) {
    return options.command != nullptr ? options.command->name : std::string_view();
}

int Result(Reporter& reporter, const Options& options, std::string_view outcome, int exitCode,
           const std::string& message, nlohmann::ordered_json extra) {
    // An empty message prints nothing, but the event still carries it as an empty field.
    if (!message.empty()) {
        reporter.Message(message);
    }
    nlohmann::ordered_json event = {{"event", "result"},
                                    {"command", CommandName(options)},
                                    {"outcome", outcome},
                                    {"exit_code", exitCode},
                                    {"message", message}};
    // A key in `extra` that matches a field above replaces its value; a new key goes after them.
    // This comes before BeforeResult so that it is given the merged event.
    event.update(extra);
    reporter.BeforeResult(outcome, exitCode, event);
    reporter.NoteOutcome(outcome);
    reporter.Event(event);
    return exitCode;
}

int StoppedExitCode(const Options& options) {
    // A missing pointer and a stored 0 both mean that no signal's code is known, and the run then
    // ends with 130.
    const int code = options.interruptExitCode != nullptr ? options.interruptExitCode->load() : 0;
    return code != 0 ? code : kExitInterrupted;
}

std::string StoppedText(std::string_view text, const Options& options) {
    const int exitCode = StoppedExitCode(options);
    // Only 143 and 129 have names of their own; any other code, the fallback 130 included, is
    // named as Ctrl-C.
    const std::string_view name = exitCode == kExitTerminated ? kSignalTerminate
                                  : exitCode == kExitHangUp   ? kSignalHangUp
                                                              : kSignalCtrlC;
    return FillIn(text, {{"signal", name}});
}

int Stopped(Reporter& reporter, const Options& options) {
    return Result(reporter, options, "interrupted", StoppedExitCode(options),
                  StoppedText(kStoppedNothingWritten, options));
}

std::optional<int> OpenTrace(std::ofstream& trace, const std::string& path, Reporter& reporter,
                             const Options& options, const std::atomic<bool>& interrupt) {
    // A file that holds something, a backup say, is never turned into a trace unasked; a pipe or
    // a device (/dev/stderr) is written as it is.
    std::error_code error;
    // With the error_code overload a path that cannot be examined gives false instead of throwing,
    // so the open below decides.
    if (!options.force && std::filesystem::is_regular_file(path, error)) {
        return Result(reporter, options, "usage_error", kExitUsage,
                      FillIn(kTraceExists, {{"path", path}}));
    }
    // OpenForWriting reports failure in two ways: `stopped` set means a signal ended the wait,
    // which is not a usage error.
    bool stopped = false;
    if (OpenForWriting(trace, path, interrupt, stopped)) {
        return std::nullopt;
    }
    if (stopped) {
        return Stopped(reporter, options);
    }
    return Result(reporter, options, "usage_error", kExitUsage,
                  FillIn(kTraceNotWritable, {{"path", path}}));
}

std::string AddressText(std::int32_t address) {
    char hex[16];
    // Four digits are the least, not the most: 2048 gives 0x0800, 65536 gives 0x10000.
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(address));
    return FillIn(kDeviceAddress, {{"decimal", std::to_string(address)}, {"hex", hex}});
}

std::string Dotted(std::uint8_t major, std::uint8_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace korvo::cli
