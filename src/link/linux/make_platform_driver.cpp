// The product program's adapter driver on Linux: tty ports found through udev first, and FTDI's
// D2XX library, when it is installed, for adapters that the kernel's driver does not serve.
#include <memory>

#include "link/d2xx/d2xx_driver.h"
#include "link/fallback_driver.h"
#include "link/linux/linux_tty_driver.h"
#include "link/linux/udev_adapter_watch.h"
#include "link/linux/udev_port_finder.h"
#include "link/platform_driver.h"

namespace korvo {

std::unique_ptr<SerialDriver> MakePlatformDriver() {
    return std::make_unique<FallbackDriver>(
        std::make_unique<LinuxTtyDriver>(std::make_unique<UdevPortFinder>()),
        []() -> std::unique_ptr<SerialDriver> {
            auto d2xx = D2xxDriver::Load(kD2xxLibraryName);
            if (!d2xx->loaded()) {
                return nullptr;
            }
            return d2xx;
        });
}

std::unique_ptr<AdapterWatch> MakeAdapterWatch() {
    return UdevAdapterWatch::Open();
}

}  // namespace korvo
