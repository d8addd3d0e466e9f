// Finds an FTDI adapter's tty by the product text of its USB device, through libudev. Under
// umockdev's preload library the same code reads a test's fake device tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/linux/port_finder.h"

namespace korvo {

class UdevPortFinder : public PortFinder {
public:
    // Enumerates the "tty" devices; a port matches when its nearest USB device ancestor
    // (subsystem "usb", devtype "usb_device") has a "product" attribute equal to
    // `description`. Of several matches the lowest device node in text order is returned.
    // Returns nothing when udev cannot be reached or no port matches.
    std::optional<std::string> FindPort(std::string_view description) override;
    // The same enumeration: every tty with a USB device ancestor that has a product text, with
    // that device's "serial" and id attributes and the tty's /dev/serial/by-path link (from its
    // links, or its DEVLINKS property).
    std::vector<PortInfo> ListPorts() override;
    // The listed port's tty looked up by its syspath (else by its node's name), without walking
    // the others; nothing when it is gone or its node has changed.
    std::optional<PortInfo> Describe(const PortInfo& listed) override;
};

}  // namespace korvo
