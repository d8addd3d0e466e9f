// The Korvo firmware updater on Windows: the window over the adapters that FTDI's driver serves.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "app/win32/run_updater.h"
#include "link/platform_driver.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const auto driver = korvo::MakePlatformDriver();
    return korvo::win32::RunUpdater(*driver);
}
