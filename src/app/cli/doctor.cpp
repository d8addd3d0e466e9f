// The doctor's words: each fact of the link layer's checks as what was checked, what was found and
// the command that fixes it, on stdout as lines or JSON events.
#include "app/cli/doctor.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/cli/invocation.h"
#include "link/machine_check.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::cli {
namespace {

// What a check is called: in words, and as the "check" of its JSON event.
struct CheckWords {
    // Both are views and own nothing, so the text behind them has to outlive them. The keys are
    // string literals, which live as long as the program.
    std::string_view words;
    std::string_view key;
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a check is added. A new check needs both its words and its key.
CheckWords WordsOf(MachineCheckName check) {
    switch (check) {
        case MachineCheckName::Driver:
            return {kCheckDriver, "kernel_driver"};
        case MachineCheckName::Adapter:
            return {kCheckAdapter, "adapter"};
        case MachineCheckName::UdevRule:
            return {kCheckUdevRule, "udev_rule"};
        case MachineCheckName::RuleApplied:
            return {kCheckRuleApplied, "udev_rule_applied"};
        case MachineCheckName::PortAccess:
            return {kCheckPortAccess, "port_access"};
        case MachineCheckName::LatencyTimer:
            return {kCheckLatencyTimer, "latency_timer"};
        case MachineCheckName::BrailleService:
            return {kCheckBrailleService, "braille_service"};
        case MachineCheckName::ModemManager:
            return {kCheckModemManager, "modemmanager"};
        case MachineCheckName::D2xxLibrary:
            return {kCheckD2xxLibrary, "d2xx_library"};
    }
    // Reached for a value that has no case: both views are empty, and the finding would be
    // reported with an empty check name.
    return {};
}

#ifdef _WIN32
// A constant instead of #ifdef blocks around the texts: both platforms' branches below are
// compiled on either one, so a misspelt name in the other platform's branch still fails the build.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// What was found, and the fix where it is not fine.
struct FactWords {
    // Both are templates that Filled completes. A fact that is fine has an empty fix, which Report
    // doesn't read.
    std::string_view detail;
    std::string_view fix;
};

// Takes the whole finding, not just its fact, because for some facts the port or the value decides
// between two texts. A fact that IsFine calls wrong needs a fix here, or the report shows an empty
// one.
FactWords WordsOf(const MachineFinding& finding) {
    switch (finding.fact) {
        case MachineFact::DriverLoaded:
            return {kDriverLoaded, {}};
        case MachineFact::DriverBuiltIn:
            return {kDriverBuiltIn, {}};
        case MachineFact::DriverAvailable:
            return {kDriverAvailable, {}};
        case MachineFact::DriverMissing:
            return {kDriverMissing, kDriverMissingFix};
        case MachineFact::AdapterWithPort:
            if (!kWindows) {
                return {kAdapterWithPort, {}};
            }
            // On Windows an adapter may be listed with no COM port: an empty port picks
            // kAdapterWithoutComPort, while "COM5" picks kAdapterOnComPort. Neither comes with a
            // fix.
            return {finding.port.empty() ? kAdapterWithoutComPort : kAdapterOnComPort, {}};
        case MachineFact::AdapterBusy:
            return {kAdapterBusy, kAdapterBusyFix};
        case MachineFact::NoAdapter:
            return {kNoAdapter, kNoAdapterFix};
        case MachineFact::AdapterWithoutPort:
            return {kAdapterWithoutPort, kAdapterWithoutPortFix};
        case MachineFact::AdapterWithoutDriver:
            return {kAdapterWithoutDriver, kAdapterWithoutDriverFix};
        case MachineFact::RuleInstalled:
            return {kRuleInstalled, {}};
        case MachineFact::RuleMissing:
            return {kRuleMissing, kRuleMissingFix};
        case MachineFact::RuleApplied:
            return {kRuleApplied, {}};
        case MachineFact::RuleNotApplied:
            return {kRuleNotApplied, kRuleNotAppliedFix};
        case MachineFact::PortAccessible:
            return {kPortAccessible, {}};
        case MachineFact::PortDeniedByGroup:
            return {kPortDeniedByGroup, kPortDeniedByGroupFix};
        case MachineFact::PortDeniedByAcl:
            return {kPortDeniedByAcl, kPortDeniedByAclFix};
        case MachineFact::PortInUse:
            return {kPortInUse, kPortInUseFix};
        case MachineFact::LatencyGood:
            return {kLatencyGood, {}};
        case MachineFact::LatencySlow:
            // What was found reads the same on both platforms; just the way to fix it differs.
            return {kLatencySlow, kWindows ? kLatencySlowFixWindows : kLatencySlowFix};
        case MachineFact::BrailleServiceAbsent:
            return {kBrailleServiceAbsent, {}};
        case MachineFact::BrailleServiceClaims:
            return {kBrailleServiceClaims, kBrailleServiceClaimsFix};
        case MachineFact::ModemManagerNotRunning:
            return {kModemManagerNotRunning, {}};
        case MachineFact::ModemManagerIgnores:
            return {kModemManagerIgnores, {}};
        case MachineFact::ModemManagerProbes:
            return {kModemManagerProbes, kModemManagerProbesFix};
        case MachineFact::D2xxFound:
            // An empty value means the version isn't known, so the text that has a place for it is
            // not used.
            return {finding.value.empty() ? kD2xxFound : kD2xxFoundVersion, {}};
        case MachineFact::D2xxNotNeeded:
            return {kD2xxNotNeeded, {}};
        case MachineFact::D2xxMissing:
            return {kD2xxMissing, kWindows ? kD2xxMissingFixWindows : kD2xxMissingFix};
    }
    return {};
}

// Offers the same four values to every text, whichever of them it names, so a new text can use any
// of them without a change here.
std::string Filled(std::string_view text, const MachineFinding& finding) {
    // "0403:f0e1" as the driver's new_id file takes it.
    std::string ids = finding.value;
    // Works on a copy, so "value" keeps its colon: "0403:f0e1" stays as it is there, and "ids"
    // becomes "0403 f0e1".
    std::replace(ids.begin(), ids.end(), ':', ' ');
    // With no port the subject stands in for it, so a sentence that names the port is not left
    // with a gap.
    return FillIn(text, {{"port", finding.port.empty() ? finding.subject : finding.port},
                         {"subject", finding.subject},
                         {"value", finding.value},
                         {"ids", ids}});
}

// Hands the reporter both forms of a finding, the event and the lines, with no test for JSON here.
// Whether it is fine is asked once and then decides the fix, the event's fields and the wording
// together.
void Report(Reporter& reporter, const MachineFinding& finding) {
    const bool fine = IsFine(finding.fact);
    const CheckWords check = WordsOf(CheckOf(finding.fact));
    const FactWords words = WordsOf(finding);
    const std::string detail = Filled(words.detail, finding);
    const std::string fix = fine ? std::string() : Filled(words.fix, finding);
    // An ordered_json keeps its keys in the order they were added: event, check, ok, detail, then
    // port and fix where there are any.
    nlohmann::ordered_json event = {
        {"event", "finding"}, {"check", check.key}, {"ok", fine}, {"detail", detail}};
    // The key is left out when the port is unknown, so a reader of the events has to test for it
    // and not expect an empty string.
    if (!finding.port.empty()) {
        event["port"] = finding.port;
    }
    if (!fine) {
        event["fix"] = fix;
    }
    reporter.Event(event);
    reporter.Data(
        FillIn(fine ? kFindingFine : kFindingWrong, {{"check", check.words}, {"detail", detail}}));
    if (!fine) {
        reporter.Data(FillIn(kFindingFix, {{"fix", fix}}));
    }
}

}  // namespace

int Doctor(Invocation& run) {
    // checkMachine may be unset. This test has to come before the call, and such a run ends as a
    // failure, not as a machine with no problems.
    if (!run.settings.checkMachine) {
        return Result(run.reporter, run.options, "not_supported", kExitFailed,
                      std::string(kDoctorNotAvailable));
    }
    // All the checks have run before the first finding is reported, so the output describes one
    // pass over the machine.
    const std::vector<MachineFinding> findings = run.settings.checkMachine(run.settings.doctorRoot);
    std::size_t problems = 0;
    for (const MachineFinding& finding : findings) {
        Report(run.reporter, finding);
        // Counts findings, not checks. Nine findings of which two are not fine give a count of 2,
        // a total of 9 and kExitFailed.
        problems += IsFine(finding.fact) ? 0 : 1;
    }
    // An empty list of findings ends here too, as done with 0 problems.
    if (problems == 0) {
        return Result(run.reporter, run.options, "done", kExitDone, std::string(kDoctorAllFine),
                      {{"problems", 0}});
    }
    return Result(run.reporter, run.options, "problems_found", kExitFailed,
                  FillIn(kDoctorProblems, {{"count", std::to_string(problems)},
                                           {"total", std::to_string(findings.size())}}),
                  {{"problems", problems}});
}

}  // namespace korvo::cli
