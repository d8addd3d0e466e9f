// What on this machine stops a flash, as the platform finds it: the driver, the adapters and
// their ports, the services that take a port, as facts without words; the front-end words them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvo {

// What one check found. The facts in each group after the first say that something is wrong.
enum class MachineFact {
    // The kernel's ftdi_sio driver.
    DriverLoaded,
    DriverBuiltIn,
    DriverAvailable,  // a module, loaded when an adapter is plugged in
    DriverMissing,
    // An FTDI adapter on USB (subject: its USB place; value: vendor:product and serial number).
    AdapterWithPort,       // port: its tty or COM port
    NoAdapter,             // none on USB
    AdapterWithoutPort,    // the driver is loaded but does not serve its product id
    AdapterWithoutDriver,  // the driver is not loaded
    AdapterBusy,           // FTDI's library cannot open it: another program holds it
    // The package's udev rule (subject: the rule file).
    RuleInstalled,
    RuleMissing,
    // The rule's marks on a port's udev entry (port).
    RuleApplied,
    RuleNotApplied,
    // This user's access to a port (port).
    PortAccessible,
    PortDeniedByGroup,  // value: the port's group
    PortDeniedByAcl,    // the node's access list leaves this user out
    PortInUse,          // a finding for each program that holds it: subject its name, value its pid
    // The braille display service (subject: its rule file that claims FT232R adapters).
    BrailleServiceAbsent,
    BrailleServiceClaims,
    // ModemManager.
    ModemManagerNotRunning,
    ModemManagerIgnores,  // running, and told by a rule to leave the adapters alone
    ModemManagerProbes,   // running, and free to probe the adapters (port, where one is known)
    // An adapter's latency timer (port; value: milliseconds).
    LatencyGood,
    LatencySlow,
    // FTDI's D2XX library (subject: where it was found; value: its version, where known).
    D2xxFound,
    D2xxNotNeeded,  // not found, and the kernel's driver serves the adapters
    D2xxMissing,
};

struct MachineFinding {
    MachineFact fact;
    std::string port;     // the port the finding is about, "/dev/ttyUSB0" or "COM3"; may be empty
    std::string subject;  // the adapter, file or process it is about; may be empty
    std::string value;    // what was read, as the fact above says; may be empty
    bool operator==(const MachineFinding&) const = default;
};

// The checks, each of which finds one of a group of facts above.
enum class MachineCheckName {
    Driver,
    Adapter,
    UdevRule,
    RuleApplied,
    PortAccess,
    LatencyTimer,
    BrailleService,
    ModemManager,
    D2xxLibrary,
};

// The check that finds `fact`.
MachineCheckName CheckOf(MachineFact fact);

// True for the facts that say nothing stops a flash.
bool IsFine(MachineFact fact);

// Checks the machine whose files are under `root` ("/" for this one; tests give a folder of
// their own), in the order the front-end prints them.
using MachineCheck = std::function<std::vector<MachineFinding>(const std::filesystem::path& root)>;

}  // namespace korvo
