// The monitor's socket is polled with the caller's time-out; every event waiting on it is taken
// at once, so that a burst of them (a USB device, its interface, its port) counts as one change.
#include "link/linux/udev_adapter_watch.h"

#include <libudev.h>
#include <poll.h>

namespace korvo {

std::unique_ptr<UdevAdapterWatch> UdevAdapterWatch::Open() {
    struct udev* context = udev_new();
    if (context == nullptr) {
        return nullptr;
    }
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::unique_ptr<UdevAdapterWatch>(new UdevAdapterWatch(context, monitor));
}

UdevAdapterWatch::~UdevAdapterWatch() {
    udev_monitor_unref(m_monitor);
    udev_unref(m_udev);
}

bool UdevAdapterWatch::WaitForChange(std::chrono::milliseconds timeout) {
    pollfd socket{udev_monitor_get_fd(m_monitor), POLLIN, 0};
    // A signal cuts the wait short with nothing to tell: the caller looks at its flags.
    if (poll(&socket, 1, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    bool changed = false;
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        udev_device_unref(device);
        changed = true;
        socket.revents = 0;
        if (poll(&socket, 1, 0) <= 0) {
            break;
        }
    }
    // The socket was readable: something came, even if udev kept it to itself.
    return changed || (socket.revents & POLLIN) != 0;
}

}  // namespace korvo
