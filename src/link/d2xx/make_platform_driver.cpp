// The product program's adapter driver where FTDI's library is the only way to an adapter
// (Windows, macOS): the D2XX backend alone.
#include <memory>

#include "link/d2xx/d2xx_driver.h"
#include "link/platform_driver.h"

namespace korvo {

std::unique_ptr<SerialDriver> MakePlatformDriver() {
    return D2xxDriver::Load(kD2xxLibraryName);
}

// Each driver loads the library; the library keeps its own listing.
std::function<std::unique_ptr<SerialDriver>()> MakePlatformDrivers() {
    return [] { return MakePlatformDriver(); };
}

PortDiagnosis MakePortDiagnosis() {
    return nullptr;
}

// The library tells nothing of adapters coming and going: they are listed on a timer.
std::unique_ptr<AdapterWatch> MakeAdapterWatch() {
    return nullptr;
}

}  // namespace korvo
