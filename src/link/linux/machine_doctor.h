// What on a Linux machine stops a flash, read from its files under a root folder: sysfs for the
// driver, the adapters and their latency timers, udev's rule folders and database, /proc for
// ModemManager and the programs that hold a port, and the library folders for D2XX.
#pragma once

#include <filesystem>
#include <vector>

#include "link/linux/port_diagnosis.h"
#include "link/machine_check.h"

namespace korvo {

// The package's udev rule (resources/linux/60-korvo-updater.rules, installed by the package).
inline constexpr const char* kUdevRuleName = "60-korvo-updater.rules";

// Every check of the machine under `root` for `user`, in the order they are printed.
std::vector<MachineFinding> CheckLinuxMachine(const std::filesystem::path& root,
                                              const PortUser& user);

}  // namespace korvo
