// The driver for real adapters on this platform, as the product program uses it.
#pragma once

#include <functional>
#include <memory>

#include "link/adapter_watch.h"
#include "link/machine_check.h"
#include "link/port_problem.h"
#include "link/serial_driver.h"

namespace korvo {

// The platform's adapter backend.
std::unique_ptr<SerialDriver> MakePlatformDriver();

// Makes the platform's drivers for a run that drives several adapters at once, each driver on
// one thread: the drivers it makes share one listing of the adapters, so that each one opening
// its adapter by serial number does not walk every adapter again.
std::function<std::unique_ptr<SerialDriver>()> MakePlatformDrivers();

// Why an adapter of this platform could not be opened, where the system shows it; null where it
// shows nothing beyond the listing's own flag for an adapter open elsewhere.
PortDiagnosis MakePortDiagnosis();

// What on this machine stops a flash: the checks of this platform.
MachineCheck MakeMachineCheck();

// A watch on this platform's adapters coming and going; null where the system tells nothing and
// the adapters are to be listed on a timer.
std::unique_ptr<AdapterWatch> MakeAdapterWatch();

}  // namespace korvo
