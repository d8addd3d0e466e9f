// The attached adapters that the updater would talk to, listed through the driver interface, and
// how to name one of them to the serial link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/serial_driver.h"

namespace korvo {

struct AdapterInfo {
    std::string serialNumber;  // empty when the device reports none
    std::string description;   // one of kAdapterDescriptions
    std::string place;       // where it is attached: the device node, or the location id ("0x1A2B")
    std::string placeAlias;  // another name for the place (/dev/serial/by-path/...), or empty
    bool openElsewhere = false;  // the driver says another handle has it open
};

struct AdapterList {
    // kFtOk, or the status of the listing call that failed: kFtNotSupported where the driver
    // cannot list (then only the open by description works).
    FtStatus status = kFtOk;
    std::vector<AdapterInfo> adapters;  // in the driver's order
};

// Lists every device that the driver reports with one of the adapter descriptions.
AdapterList ListAdapters(SerialDriver& driver);

// One adapter to open instead of the first one found by description.
struct LinkTarget {
    enum class By { SerialNumber, Place };
    By by = By::SerialNumber;
    std::string value;  // a serial number, or a place or its alias as AdapterInfo gives them

    std::uint32_t OpenFlag() const {
        return by == By::SerialNumber ? kFtOpenBySerialNumber : kFtOpenByLocation;
    }
};

}  // namespace korvo
