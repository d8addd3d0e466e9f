// The updater's demo on Windows: the same window over an emulated Korvo board at the wire's real
// speed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "app/win32/run_updater.h"
#include "board/emulated_board.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    korvo::EmulatedBoard board(korvo::Pacing::RealTime);
    return korvo::win32::RunUpdater(board);
}
