// Choosing the adapter: the listing through the driver, the probe of each loader, and the refusal
// to guess among several.
#include "app/cli/adapter_choice.h"

#include <memory>
#include <sstream>

#include "app/cli/cli_driver.h"
#include "app/cli/commands.h"
#include "app/cli/updater_session.h"
#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::cli {
namespace {

// Turns the adapter listing into lines and JSON events for the list command, and into the choice
// of one adapter for a run. Both paths start from ListAdapters and check its status before they
// use the entries. The listing can also try each adapter through a short-lived session of its own,
// whose messages are discarded, and merges what it finds into that adapter's line and event. The
// choice may carry a target, the listing's entry or an exit code; with an exit code the refusal
// has already been reported.
std::string PlaceText(const AdapterInfo& adapter) {
    return adapter.placeAlias.empty()
               ? adapter.place
               : FillIn(kPlaceWithAlias, {{"place", adapter.place}, {"alias", adapter.placeAlias}});
}

// "KORVO001  /dev/ttyUSB0 (/dev/serial/by-path/...)  Fendral Serial Link"
std::string AdapterLine(const AdapterInfo& adapter) {
    const std::string line =
        FillIn(kAdapterLine,
               {{"serial", adapter.serialNumber.empty() ? kNoSerialNumber : adapter.serialNumber},
                {"place", PlaceText(adapter)},
                {"description", adapter.description}});
    // The finished line becomes the value inside the in-use text, so both forms show the same
    // serial number, place and description.
    return adapter.openElsewhere ? FillIn(kAdapterInUse, {{"adapter", line}}) : line;
}

nlohmann::ordered_json AdapterJson(const AdapterInfo& adapter) {
    // Every element is a pair that starts with a string, so nlohmann::json builds an object here
    // and not an array. ordered_json keeps the keys in this order in the output.
    return {{"serial", adapter.serialNumber},
            {"place", adapter.place},
            {"place_alias", adapter.placeAlias},
            {"description", adapter.description},
            {"in_use", adapter.openElsewhere}};
}

// What a probe found on one adapter.
struct ProbeResult {
    bool opened = false;
    // Can be true only when `opened` is true as well.
    bool loaderAnswers = false;
    // Filled only when the loader answered, otherwise empty.
    std::string version;
};

// Runs the start-up and the device search of an ordinary session against this one adapter, and
// reads the result from the session's state, not from its messages.
ProbeResult ProbeAdapter(SerialDriver& driver, const AdapterInfo& adapter,
                         const std::vector<std::uint8_t>& image,
                         const std::atomic<bool>& interrupt) {
    // Takes whatever the session reports, so that a probe adds nothing to the listing's own
    // output. It is declared before the reporter and the session because both must be destroyed
    // before it.
    std::ostringstream quiet;
    Reporter reporter(quiet, quiet, false, false);
    // Each probe gets its own driver wrapper without a trace, but all share the run's interrupt
    // flag: after Ctrl-C the wrapper refuses the probe's calls.
    CliDriver cliDriver(driver, nullptr, interrupt);
    UpdaterSession session(cliDriver, image, reporter, interrupt);
    session.SetTarget(TargetOf(adapter));
    ProbeResult probe;
    if (!session.StartUp()) {
        // A failed start-up does not by itself mean that the port stayed shut. With a box present
        // and an outcome other than NoAdapter, the adapter counts as opened, just without a loader
        // that answers.
        probe.opened = session.box() && session.outcome() != UpdateOutcome::NoAdapter;
        return probe;
    }
    probe.opened = true;
    if (session.FindDevice()) {
        probe.loaderAnswers = true;
        probe.version = Dotted(session.boardMajor(), session.boardMinor());
    }
    return probe;
}

// The listing's line and event of one adapter, probed with --probe.
void ListAdapter(Invocation& run, SerialDriver& driver, const AdapterInfo& adapter) {
    std::string line = AdapterLine(adapter);
    nlohmann::ordered_json event = {{"event", "adapter"}};
    event.update(AdapterJson(adapter));
    // Held by another program, as the listing or the system shows it.
    const PortProblem problem = ProblemOf(adapter, &run.settings.diagnose);
    // Replaces the value AdapterJson took from the listing alone. The problem is worked out before
    // the probe below, so it does not describe the probe's own use of the port.
    event["in_use"] = problem.kind == PortProblem::Kind::InUse;
    if (run.options.probe) {
        const ProbeResult probe = ProbeAdapter(driver, adapter, run.image, run.interrupt);
        // The three cases exclude each other: not opened, opened with an answer, opened without
        // one. Each wraps the line built above, so the adapter stays named in all of them.
        line = !probe.opened ? CannotOpenLine(line, problem)
               : probe.loaderAnswers
                   ? FillIn(kLoaderAnswers, {{"adapter", line}, {"version", probe.version}})
                   : FillIn(kNoLoaderAnswers, {{"adapter", line}});
        event["opened"] = probe.opened;
        event["loader"] = probe.loaderAnswers;
        // The event has a version key only when there is a version; readers must test "loader"
        // first.
        if (probe.loaderAnswers) {
            event["version"] = probe.version;
        }
    }
    run.reporter.Data(line);
    run.reporter.Event(event);
}

// Several adapters and no choice made: refused with the list.
int SeveralAttached(Reporter& reporter, const Options& options,
                    const std::vector<AdapterInfo>& adapters) {
    // The advice names --all only where the command takes it.
    std::string message((options.command->options & kTakesAll) != 0 ? kSeveralAttached
                                                                    : kSeveralAttachedChooseOne);
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    for (const AdapterInfo& adapter : adapters) {
        // The message and the JSON array grow in the same loop, so both name the same adapters in
        // the same order.
        message += FillIn(kListedAdapter, {{"adapter", AdapterLine(adapter)}});
        listed.push_back(AdapterJson(adapter));
    }
    return Result(reporter, options, "several_adapters", kExitUsage, message,
                  {{"adapters", listed}});
}

}  // namespace

LinkTarget TargetOf(const AdapterInfo& adapter) {
    // The serial number comes first because it belongs to the adapter, while a place depends on
    // where it is plugged in.
    if (!adapter.serialNumber.empty()) {
        return {LinkTarget::By::SerialNumber, adapter.serialNumber};
    }
    return {LinkTarget::By::Place, adapter.place};
}

std::string BoardName(const AdapterInfo& adapter) {
    return adapter.serialNumber.empty() ? adapter.place : adapter.serialNumber;
}

int List(Invocation& run) {
    // Held until the function returns, because the probes below work through a plain reference to
    // it.
    const std::shared_ptr<SerialDriver> driver = run.makeDriver();
    const AdapterList list = ListAdapters(*driver);
    if (list.status != kFtOk) {
        return Result(run.reporter, run.options, "listing_not_supported", kExitFailed,
                      std::string(kListingNotSupported));
    }
    // Entries are written as they are reached, so with probing the lines appear one by one. An
    // empty list skips the loop and ends in the no_adapter result.
    for (const AdapterInfo& adapter : list.adapters) {
        ListAdapter(run, *driver, adapter);
    }
    if (list.adapters.empty()) {
        return Result(run.reporter, run.options, "no_adapter", kExitNoAdapter,
                      std::string(kNoAdapterAttached));
    }
    return Result(run.reporter, run.options, "done", kExitDone, "",
                  {{"count", list.adapters.size()}});
}

Selection Select(SerialDriver& driver, Reporter& reporter, const Options& options) {
    Selection selection;
    const AdapterList list = ListAdapters(driver);
    const bool named = !options.serial.empty() || !options.port.empty();
    if (list.status != kFtOk) {
        // A named adapter can't be looked up without a listing, so this run ends. Without a name
        // the selection goes back empty and without an exit code, and the run goes on.
        if (named) {
            selection.exitCode = Result(reporter, options, "listing_not_supported", kExitNoAdapter,
                                        std::string(kListingNotSupported));
        }
        return selection;  // as ever: the first adapter found by description
    }
    if (named) {
        for (const AdapterInfo& adapter : list.adapters) {
            // The empty tests matter: an adapter without a serial number would otherwise match an
            // option that was not given. If both options are given, the first entry that fits
            // either of them is taken.
            const bool bySerial = !options.serial.empty() && adapter.serialNumber == options.serial;
            const bool byPort = !options.port.empty() && (adapter.place == options.port ||
                                                          adapter.placeAlias == options.port);
            if (bySerial || byPort) {
                // A match by serial number wins over one by port. For a port the target keeps the
                // user's own spelling, which may be the alias and not the listed place.
                selection.target = bySerial
                                       ? LinkTarget{LinkTarget::By::SerialNumber, options.serial}
                                       : LinkTarget{LinkTarget::By::Place, options.port};
                selection.adapter = adapter;
                return selection;
            }
        }
        const std::string message = options.serial.empty()
                                        ? FillIn(kNoSuchPort, {{"port", options.port}})
                                        : FillIn(kNoSuchSerialNumber, {{"serial", options.serial}});
        selection.exitCode = Result(reporter, options, "no_adapter", kExitNoAdapter, message);
        return selection;
    }
    // Reached only when neither option was given. With exactly one adapter its entry is recorded,
    // but `target` stays empty.
    if (list.adapters.size() > 1) {
        selection.exitCode = SeveralAttached(reporter, options, list.adapters);
    } else if (list.adapters.size() == 1) {
        selection.adapter = list.adapters.front();
    }
    // One adapter: the first found by description is that one. None: the start-up says so.
    return selection;
}

}  // namespace korvo::cli
