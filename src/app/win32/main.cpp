// The Korvo firmware updater on Windows: the window over the adapters that FTDI's driver serves.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "app/win32/run_updater.h"
#include "link/adapter_driver.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const auto driver = korvo::MakeAdapterDriver();
    return korvo::win32::RunUpdater(*driver);
}
