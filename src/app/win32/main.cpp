// The Korvo firmware updater on Windows: the window over the adapters that FTDI's driver serves.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "app/run_updater.h"
#include "app/win32/win32_window_toolkit.h"
#include "link/platform_driver.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const auto driver = korvo::MakePlatformDriver();
    korvo::win32::Win32WindowToolkit toolkit;
    return korvo::RunUpdater(toolkit, *driver, [&toolkit] { return toolkit.RunMessageLoop(); });
}
