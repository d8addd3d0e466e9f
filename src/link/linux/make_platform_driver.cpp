// The product program's adapter driver on Linux: tty ports found through udev first, and FTDI's
// D2XX library, when it is installed, for adapters that the kernel's driver does not serve.
#include <memory>

#include "link/d2xx/d2xx_driver.h"
#include "link/fallback_driver.h"
#include "link/linux/linux_tty_driver.h"
#include "link/linux/shared_port_list.h"
#include "link/linux/udev_adapter_watch.h"
#include "link/linux/udev_port_finder.h"
#include "link/platform_driver.h"

namespace korvo {

namespace {

std::unique_ptr<SerialDriver> DriverOver(std::unique_ptr<PortFinder> finder) {
    return std::make_unique<FallbackDriver>(std::make_unique<LinuxTtyDriver>(std::move(finder)),
                                            []() -> std::unique_ptr<SerialDriver> {
                                                auto d2xx = D2xxDriver::Load(kD2xxLibraryName);
                                                if (!d2xx->loaded()) {
                                                    return nullptr;
                                                }
                                                return d2xx;
                                            });
}

}  // namespace

std::unique_ptr<SerialDriver> MakePlatformDriver() {
    return DriverOver(std::make_unique<UdevPortFinder>());
}

std::function<std::unique_ptr<SerialDriver>()> MakePlatformDrivers() {
    auto listing = std::make_shared<PortListing>(std::make_unique<UdevPortFinder>());
    return [listing] { return DriverOver(std::make_unique<SharedPortFinder>(listing)); };
}

std::unique_ptr<AdapterWatch> MakeAdapterWatch() {
    return UdevAdapterWatch::Open();
}

}  // namespace korvo
