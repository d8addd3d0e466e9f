// korvo-flash's run: the command line parsed, the files checked, the command carried out over
// the given driver, and the exit code. The programs call it with the real adapters or the
// emulated board; tests call it in process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "app/cli/line_reader.h"
#include "link/adapter_watch.h"
#include "link/machine_check.h"
#include "link/port_problem.h"
#include "link/serial_driver.h"

namespace korvo::cli {

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoAdapter = 3;
inline constexpr int kExitNoBoard = 4;
inline constexpr int kExitFileRefused = 5;
inline constexpr int kExitDiffers = 6;
inline constexpr int kExitBootBlockAtRisk = 7;
// Stopped by a signal: 128 and the signal's number, as shells give it.
inline constexpr int kExitSignalBase = 128;
inline constexpr int kExitHangUp = 129;       // SIGHUP: the terminal closed
inline constexpr int kExitInterrupted = 130;  // Ctrl-C (SIGINT)
inline constexpr int kExitTerminated = 143;   // SIGTERM

struct RunSettings {
    // The carried image, in its stored (scrambled) form.
    std::span<const std::uint8_t> carriedImage;
    // stderr is a terminal: the progress line is redrawn in place.
    bool terminal = false;
    // The terminal takes cursor movements: with --all, every board's progress line is redrawn in
    // place; otherwise each board writes plain prefixed lines.
    bool redrawLines = false;
    // Set by the Ctrl-C handler.
    const std::atomic<bool>* interrupt = nullptr;
    // How many stopping signals have come; null: one, once `interrupt` is set.
    const std::atomic<int>* interruptCount = nullptr;
    // The exit code that the first signal asks for (InterruptExitCode); null or 0: 130.
    const std::atomic<int>* interruptExitCode = nullptr;
    // Why an adapter could not be opened, where the system shows it; null: it shows nothing.
    PortDiagnosis diagnose;
    // Where the record goes when no option says (DefaultRecordLocation); empty: no record.
    std::string defaultRecord;
    // The station's own record, which keeps a shared record's rows until they are sent
    // (StationRecordPath); empty: a shared record cannot be kept.
    std::string stationRecord;
    // The terminal takes colours (and NO_COLOR does not turn them off).
    bool colour = false;
    // The terminal's width in characters; 0: not known.
    std::size_t columns = 0;
    // station: what tells it that adapters came or went; null: it lists them on a timer.
    AdapterWatchFactory makeWatch;
    // station: how often an idle slot asks whether a board answers on its adapter.
    std::chrono::milliseconds probeInterval{1000};
    // station --label-prompt: where each board's label is read from; null: none is read.
    LineReader* labels = nullptr;
    // doctor: the platform's checks of the machine (MakeMachineCheck); null: this build has none.
    MachineCheck checkMachine;
    // doctor: the folder the checks read the machine's files under; tests give a fake machine.
    std::string doctorRoot = "/";
};

// Makes a driver of its own for each use: the listing, and each board's thread with --all.
using DriverFactory = std::function<std::shared_ptr<SerialDriver>()>;

// Runs korvo-flash with `args` (the arguments after the program's name) over the drivers that
// `makeDriver` makes, writing data to `out` and messages to `err`; returns the exit code.
int RunKorvoFlash(const std::vector<std::string>& args, const DriverFactory& makeDriver,
                  std::ostream& out, std::ostream& err, const RunSettings& settings);

// The same over one driver for every use (one board).
int RunKorvoFlash(const std::vector<std::string>& args, SerialDriver& driver, std::ostream& out,
                  std::ostream& err, const RunSettings& settings);

}  // namespace korvo::cli
