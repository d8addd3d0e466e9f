// The updater's demo on Windows: the same window over an emulated Korvo board at the wire's real
// speed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "app/run_updater.h"
#include "app/win32/win32_window_toolkit.h"
#include "board/emulated_board.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    korvo::EmulatedBoard board(korvo::Pacing::RealTime);
    korvo::win32::Win32WindowToolkit toolkit;
    return korvo::RunUpdater(toolkit, board, [&toolkit] { return toolkit.RunMessageLoop(); });
}
