// Port lookup over libudev's tty enumeration.
#include "link/linux/udev_port_finder.h"

#include <libudev.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace korvo {
namespace {

// Turns udev's tty devices into PortInfo records, each joining a tty's node and links with facts
// from the USB device above it. ListPorts walks all ttys and Describe looks up a single one, but
// both build the record in PortOf, so they accept and reject the same devices. FindPort takes the
// first match from ListPorts and depends on its sort order. Each lookup opens its own udev context
// and keeps nothing between calls.
constexpr const char* kTtySubsystem = "tty";
constexpr const char* kUsbSubsystem = "usb";
constexpr const char* kUsbDeviceType = "usb_device";
constexpr const char* kProductAttribute = "product";
constexpr const char* kSerialAttribute = "serial";
constexpr const char* kVendorIdAttribute = "idVendor";
constexpr const char* kProductIdAttribute = "idProduct";
constexpr const char* kDevLinksProperty = "DEVLINKS";
constexpr std::string_view kByPathPrefix = "/dev/serial/by-path/";

struct UdevUnref {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

// Each pointer drops one udev reference when it goes out of scope. Callers declare the context
// first, so it is released after the devices and enumerations made from it.
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

// Reads an id written as hex digits, so "0403" gives 0x0403. A missing attribute or text without
// hex digits gives 0, and the mask keeps the result within 16 bits.
std::uint32_t HexAttribute(udev_device* device, const char* name) {
    const char* text = udev_device_get_sysattr_value(device, name);
    return text == nullptr ? 0
                           : static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16) & 0xFFFF);
}

// The tty's link under /dev/serial/by-path/, or empty.
std::string ByPathLink(udev_device* tty) {
    udev_list_entry* link = nullptr;
    udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(tty)) {
        // The view borrows the list entry's text, which belongs to the tty, so a match is copied
        // into a string before it is returned.
        const std::string_view name = udev_list_entry_get_name(link);
        if (name.starts_with(kByPathPrefix)) {
            return std::string(name);
        }
    }
    // Second source when the link list has no match: one property holding all links separated by
    // white space, which the stream splits into words.
    if (const char* links = udev_device_get_property_value(tty, kDevLinksProperty)) {
        std::istringstream words(links);
        std::string name;
        while (words >> name) {
            if (name.starts_with(kByPathPrefix)) {
                return name;
            }
        }
    }
    return {};
}

// The port of `tty` (may be null): its node and its nearest USB device's facts, or nothing when
// it has no USB device with a product text above it.
std::optional<PortInfo> PortOf(udev_device* tty) {
    if (tty == nullptr) {
        return std::nullopt;
    }
    // The parent belongs to `tty` and is released with it.
    udev_device* usbDevice =
        udev_device_get_parent_with_subsystem_devtype(tty, kUsbSubsystem, kUsbDeviceType);
    if (usbDevice == nullptr) {
        return std::nullopt;
    }
    const char* product = udev_device_get_sysattr_value(usbDevice, kProductAttribute);
    const char* node = udev_device_get_devnode(tty);
    if (product == nullptr || node == nullptr) {
        return std::nullopt;
    }
    PortInfo port;
    // udev's strings live only as long as their device, so the record takes copies and stays valid
    // after the caller releases `tty`.
    port.node = node;
    if (const char* path = udev_device_get_syspath(tty)) {
        port.systemPath = path;
    }
    port.byPath = ByPathLink(tty);
    port.description = product;
    if (const char* serial = udev_device_get_sysattr_value(usbDevice, kSerialAttribute)) {
        port.serialNumber = serial;
    }
    // The vendor goes in the upper half and the product in the lower: 0403 and 6001 give
    // 0x04036001. The 16-bit limit in HexAttribute keeps the product from spilling into the
    // vendor.
    port.usbId = HexAttribute(usbDevice, kVendorIdAttribute) << 16 |
                 HexAttribute(usbDevice, kProductIdAttribute);
    return port;
}

}  // namespace

std::optional<PortInfo> UdevPortFinder::Describe(const PortInfo& listed) {
    const UdevPtr<udev> context(udev_new());
    if (!context) {
        return std::nullopt;
    }
    UdevPtr<udev_device> tty;
    if (!listed.systemPath.empty()) {
        tty.reset(udev_device_new_from_syspath(context.get(), listed.systemPath.c_str()));
    } else {
        // A node's own name is its tty's name ("/dev/ttyUSB0": "ttyUSB0").
        const std::size_t slash = listed.node.rfind('/');
        // A node without a slash is used whole; the test keeps npos from entering the addition.
        const std::string name = listed.node.substr(slash == std::string::npos ? 0 : slash + 1);
        tty.reset(
            udev_device_new_from_subsystem_sysname(context.get(), kTtySubsystem, name.c_str()));
    }
    std::optional<PortInfo> port = PortOf(tty.get());
    // A different adapter may now answer to the same lookup, or the same one under a new node, so
    // the record counts only if the node still matches.
    if (port && port->node != listed.node) {
        return std::nullopt;
    }
    return port;
}

std::vector<PortInfo> UdevPortFinder::ListPorts() {
    std::vector<PortInfo> ports;
    const UdevPtr<udev> context(udev_new());
    if (!context) {
        return ports;
    }
    const UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
    // The subsystem filter has to be in place before the scan, which collects the entries by it.
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), kTtySubsystem) < 0 ||
        udev_enumerate_scan_devices(enumeration.get()) < 0) {
        return ports;
    }

    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        // A tty can vanish between the scan and this lookup; the pointer is then null, and PortOf
        // returns nothing for it.
        const UdevPtr<udev_device> tty(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (std::optional<PortInfo> port = PortOf(tty.get())) {
            ports.push_back(std::move(*port));
        }
    }
    // Text order puts "/dev/ttyUSB10" before "/dev/ttyUSB2". It makes FindPort's choice among
    // equal descriptions repeatable.
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.node < b.node; });
    return ports;
}

std::optional<std::string> UdevPortFinder::FindPort(std::string_view description) {
    for (const PortInfo& port : ListPorts()) {
        if (port.description == description) {
            return port.node;
        }
    }
    return std::nullopt;
}

}  // namespace korvo
