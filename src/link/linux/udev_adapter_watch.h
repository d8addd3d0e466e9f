// Adapters coming and going as udev tells them: a monitor on the USB devices and the serial ports
// they bring, read without polling.
#pragma once

#include <chrono>
#include <memory>

#include "link/adapter_watch.h"

struct udev;
struct udev_monitor;

namespace korvo {

class UdevAdapterWatch : public AdapterWatch {
public:
    // Null when udev cannot be reached: the caller lists on a timer.
    static std::unique_ptr<UdevAdapterWatch> Open();
    ~UdevAdapterWatch() override;
    UdevAdapterWatch(const UdevAdapterWatch&) = delete;
    UdevAdapterWatch& operator=(const UdevAdapterWatch&) = delete;

    bool WaitForChange(std::chrono::milliseconds timeout) override;

private:
    UdevAdapterWatch(struct udev* context, udev_monitor* monitor)
        : m_udev(context), m_monitor(monitor) {}

    struct udev* m_udev;
    udev_monitor* m_monitor;
};

}  // namespace korvo
