// Which of the machine's facts stop a flash.
#include "link/machine_check.h"

namespace korvo {

// Sorts machine facts in two independent ways: CheckOf names the check a fact belongs to, and
// IsFine tells whether it leaves a flash free to go ahead. Both are pure lookups with no shared
// state, so a finding can be grouped by one and judged by the other in either order. A new fact
// needs a case in both switches; neither has a default label, which lets a compiler that warns
// about unhandled enumerators point at the gap.
MachineCheckName CheckOf(MachineFact fact) {
    switch (fact) {
        case MachineFact::DriverLoaded:
        case MachineFact::DriverBuiltIn:
        case MachineFact::DriverAvailable:
        case MachineFact::DriverMissing:
            return MachineCheckName::Driver;
        case MachineFact::AdapterWithPort:
        case MachineFact::NoAdapter:
        case MachineFact::AdapterWithoutPort:
        case MachineFact::AdapterWithoutDriver:
        case MachineFact::AdapterBusy:
            return MachineCheckName::Adapter;
        case MachineFact::RuleInstalled:
        case MachineFact::RuleMissing:
            return MachineCheckName::UdevRule;
        case MachineFact::RuleApplied:
        case MachineFact::RuleNotApplied:
            return MachineCheckName::RuleApplied;
        case MachineFact::PortAccessible:
        case MachineFact::PortDeniedByGroup:
        case MachineFact::PortDeniedByAcl:
        case MachineFact::PortInUse:
            return MachineCheckName::PortAccess;
        case MachineFact::LatencyGood:
        case MachineFact::LatencySlow:
            return MachineCheckName::LatencyTimer;
        case MachineFact::BrailleServiceAbsent:
        case MachineFact::BrailleServiceClaims:
            return MachineCheckName::BrailleService;
        case MachineFact::ModemManagerNotRunning:
        case MachineFact::ModemManagerIgnores:
        case MachineFact::ModemManagerProbes:
            return MachineCheckName::ModemManager;
        case MachineFact::D2xxFound:
        case MachineFact::D2xxNotNeeded:
        case MachineFact::D2xxMissing:
            return MachineCheckName::D2xxLibrary;
    }
    // Reached only by a value that none of the cases lists; the function still has to return
    // something, and such a value is filed under Driver.
    return MachineCheckName::Driver;
}

// Judges the fact alone, without the finding's port, subject or value. A list of findings is
// therefore clear of obstacles only if this holds for each of them.
bool IsFine(MachineFact fact) {
    switch (fact) {
        case MachineFact::DriverLoaded:
        case MachineFact::DriverBuiltIn:
        case MachineFact::DriverAvailable:
        case MachineFact::AdapterWithPort:
        case MachineFact::RuleInstalled:
        case MachineFact::RuleApplied:
        case MachineFact::PortAccessible:
        case MachineFact::BrailleServiceAbsent:
        case MachineFact::ModemManagerNotRunning:
        case MachineFact::ModemManagerIgnores:
        case MachineFact::LatencyGood:
        case MachineFact::D2xxFound:
        // A library that was not found still counts as fine here, while D2xxMissing below does
        // not.
        case MachineFact::D2xxNotNeeded:
            return true;
        case MachineFact::DriverMissing:
        // An empty USB bus is an obstacle too, not a neutral result.
        case MachineFact::NoAdapter:
        case MachineFact::AdapterWithoutPort:
        case MachineFact::AdapterWithoutDriver:
        case MachineFact::AdapterBusy:
        case MachineFact::RuleMissing:
        case MachineFact::RuleNotApplied:
        case MachineFact::PortDeniedByGroup:
        case MachineFact::PortDeniedByAcl:
        case MachineFact::PortInUse:
        case MachineFact::BrailleServiceClaims:
        case MachineFact::ModemManagerProbes:
        case MachineFact::LatencySlow:
        case MachineFact::D2xxMissing:
            return false;
    }
    // A value outside the listed facts is treated as an obstacle, so it cannot pass as fine.
    return false;
}

}  // namespace korvo
