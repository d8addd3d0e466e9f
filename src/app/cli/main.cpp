// korvo-flash: the updater on the command line, over the platform's USB serial adapters.
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/carried_image.h"
#include "app/cli/interrupt.h"
#include "app/cli/korvo_flash.h"
#include "app/cli/run_record.h"
#include "app/cli/terminal.h"
#include "link/platform_driver.h"

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // The progress line's text is UTF-8 (its middle dot), as the window's is.
    SetConsoleOutputCP(CP_UTF8);
#endif
    korvo::cli::InstallInterruptHandler();
    const std::vector<std::string> args(argv + 1, argv + argc);
    korvo::cli::RunSettings settings;
    settings.carriedImage = korvo::cli::CarriedImage();
    const korvo::cli::TerminalFacts terminal = korvo::cli::DescribeTerminal();
    settings.terminal = terminal.terminal;
    settings.redrawLines = terminal.redrawLines;
    settings.colour = terminal.colour;
    settings.columns = terminal.columns;
    settings.interrupt = &korvo::cli::InterruptFlag();
    settings.interruptCount = &korvo::cli::InterruptCount();
    settings.interruptExitCode = &korvo::cli::InterruptExitCode();
    settings.diagnose = korvo::MakePortDiagnosis();
    settings.checkMachine = korvo::MakeMachineCheck();
    settings.defaultRecord = korvo::cli::DefaultRecordLocation();
    settings.stationRecord = korvo::cli::StationRecordPath();
    settings.makeWatch = korvo::MakeAdapterWatch;
    // Read on a thread of its own, which may still wait for a line when the run ends: never let
    // go.
    static korvo::cli::LineReader* const labels = new korvo::cli::LineReader(std::cin);
    settings.labels = labels;
    const korvo::cli::DriverFactory makeDriver = [drivers = korvo::MakePlatformDrivers()] {
        return std::shared_ptr<korvo::SerialDriver>(drivers());
    };
    return korvo::cli::RunKorvoFlash(args, makeDriver, std::cout, std::cerr, settings);
}
