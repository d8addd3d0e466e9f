// korvo-flash-demo: korvo-flash over an emulated Korvo board at the wire's real speed, as
// korvo-updater-demo is the window over one. The board starts with firmware 1.7 in its loader's
// answer and an erased flash.
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/carried_image.h"
#include "app/cli/interrupt.h"
#include "app/cli/korvo_flash.h"
#include "app/cli/terminal.h"
#include "board/emulated_board.h"

int main(int argc, char* argv[]) {
    korvo::cli::InstallInterruptHandler();
    const std::vector<std::string> args(argv + 1, argv + argc);
    korvo::EmulatedBoard board(korvo::Pacing::RealTime);
    board.RecordBytes(false);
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
    return korvo::cli::RunKorvoFlash(args, board, std::cout, std::cerr, settings);
}
