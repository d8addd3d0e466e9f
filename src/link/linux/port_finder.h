// Finding the serial ports of USB adapters: the interface that the tty driver asks, so that tests
// can point it at any device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// A serial port behind a USB device, as the system describes it.
struct PortInfo {
    std::string node;          // the device node, e.g. "/dev/ttyUSB0"
    std::string byPath;        // its stable name under /dev/serial/by-path/, or empty
    std::string description;   // the USB device's product text
    std::string serialNumber;  // the USB device's serial number, or empty
    std::uint32_t usbId = 0;   // vendor id in the high 16 bits, product id in the low
    std::string systemPath;    // where the system keeps the port's facts (udev's syspath), or empty
};

class PortFinder {
public:
    virtual ~PortFinder() = default;
    // Returns the device node (e.g. "/dev/ttyUSB0") of the first port whose adapter has
    // `description` as its USB product text, or nothing when no port matches.
    virtual std::optional<std::string> FindPort(std::string_view description) = 0;
    // Every port behind a USB device, in device node order.
    virtual std::vector<PortInfo> ListPorts() = 0;
    // The ports as an open by serial number or place looks them up: the system's word now, or
    // what a listing shared with other drivers said last.
    virtual std::vector<PortInfo> KnownPorts() { return ListPorts(); }
    // True when KnownPorts may be older than the system's word now.
    virtual bool KnownPortsMayBeOld() const { return false; }
    // The port that a listing gave as `listed`, as the system describes it now, or nothing when
    // its node is gone: how an open checks that a port found in a kept listing is still the
    // adapter's.
    virtual std::optional<PortInfo> Describe(const PortInfo& listed) {
        for (PortInfo& port : ListPorts()) {
            if (port.node == listed.node) {
                return std::move(port);
            }
        }
        return std::nullopt;
    }
};

}  // namespace korvo
