// The Korvo firmware updater: the window over the platform's USB serial adapters.
#include "app/qt/run_updater.h"
#include "link/platform_driver.h"

int main(int argc, char* argv[]) {
    const auto driver = korvo::MakePlatformDriver();
    return korvo::RunUpdater(argc, argv, *driver);
}
