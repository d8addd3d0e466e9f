// The fault campaign: many whole updates against the emulated board with faults on the wire, the
// adapter and the user's side, each checked against the updater's promises.
//   fault_campaign [--mode mixed|single|sweep|dies|pairs] [--scenarios N] [--seed S] [--from N]
//                  [--stride K] [--variant V|all] [--forget-after MS] [--image stepped|pairs]
//                  [--jobs J] [--verbose] [--trace] [--until-failure]
// mixed: up to six random faults of every kind a scenario. single: exactly one byte changed, lost
// or added at a random place of the update, which must still complete. sweep: every kind of
// byte fault at every K-th byte of every stream, in order. dies: nothing goes wrong until, at
// every K-th byte time of a fault-free update, the board stops answering for good (even
// scenarios) or the adapter goes away (odd ones); the box must be the one for the exchange under
// way, with the warning not to power off exactly when the boot block's write had gone out.
// pairs: two faults on one "WF" or "RF" header (every K-th of the update), one on its way to the
// board and one in its echo, every kind of each at every pair of positions; the echo's fault
// puts back the byte the first replaced or removed, so that the two may cancel in the echo.
// --variant runs every scenario on one
// of the loaders the protocol allows (0 to 15, 0 the default), or "all" on each in turn
// (scenario n on variant n mod 16); --forget-after sets the pause after which a loader that
// forgets a half-received command does so (unless given, 20, 100, 300 or 1,000 ms in turn). --image
// pairs updates with an image holding the command pairs "GI", "WF" and "RF" in every block.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "update_scenario.h"

namespace korvo::testing {
namespace {

enum class Mode { Mixed, Single, Sweep, Dies, Pairs };

struct Options {
    Mode mode = Mode::Mixed;
    long scenarios = 1000;  // the sweep, dies and pairs modes run all of theirs unless told
    long from = 0;
    std::uint64_t seed = 1;
    std::size_t stride = 1;
    int jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    bool verbose = false;
    bool trace = false;
    bool scenariosGiven = false;
    bool untilFailure = false;
    int variant = 0;  // kAllVariants: scenario n on variant n mod kLoaderVariants
    bool pairsImage = false;
    std::optional<EmulatedBoard::Clock> forgetPause;  // unless given, ForgetPauseOf(n)
};

constexpr int kAllVariants = -1;

int VariantOf(const Options& options, long n) {
    return options.variant == kAllVariants ? static_cast<int>(n % kLoaderVariants)
                                           : options.variant;
}

// Bytes that matter most to the loader's parser, and a few that do not.
constexpr std::uint8_t kSweepValues[] = {'W', 'F', 'R', 'G', 'I', 0x00, 0xFF, 0x04};

// The sweep's scenario `index` as a fault: side, then position, then kind vary slowest to fastest.
ByteFault SweepFault(const UpdateLayout& layout, std::size_t stride, long index) {
    auto rest = static_cast<std::size_t>(index);
    ByteFault fault;
    for (const FaultSide side : {FaultSide::Received, FaultSide::Echo, FaultSide::Answer}) {
        const std::size_t positions = (layout.StreamBytes(side) + stride - 1) / stride;
        if (rest < positions * 3) {
            fault.side = side;
            fault.position = (rest / 3) * stride;
            fault.kind = static_cast<FaultKind>(rest % 3);
            fault.value =
                kSweepValues[(fault.position / stride + rest % 3) % std::size(kSweepValues)];
            return fault;
        }
        rest -= positions * 3;
    }
    return fault;
}

long SweepScenarios(const UpdateLayout& layout, std::size_t stride) {
    long total = 0;
    for (const FaultSide side : {FaultSide::Received, FaultSide::Echo, FaultSide::Answer}) {
        total += static_cast<long>((layout.StreamBytes(side) + stride - 1) / stride * 3);
    }
    return total;
}

std::uint64_t ScenarioSeed(const Options& options, long n) {
    return options.seed * 1'000'003 + static_cast<std::uint64_t>(n);
}

// The pairs mode's commands: the fault-free update's "WF" and "RF" headers, every K-th of them.
std::vector<const UpdateLayout::Piece*> PairCommands(const UpdateLayout& layout,
                                                     std::size_t stride) {
    std::vector<const UpdateLayout::Piece*> commands;
    std::size_t seen = 0;
    for (const auto& piece : layout.writes) {
        if (piece.size == kWriteHeaderBytes || piece.size == kReadCommandBytes) {
            if (seen++ % stride == 0) {
                commands.push_back(&piece);
            }
        }
    }
    return commands;
}

// Every kind of fault at every position of the command, on each way: the scenarios of one command.
long PairsOf(const UpdateLayout::Piece& command) {
    return static_cast<long>(command.size * command.size * 9);
}

long PairScenarios(const UpdateLayout& layout, std::size_t stride) {
    long total = 0;
    for (const auto* command : PairCommands(layout, stride)) {
        total += PairsOf(*command);
    }
    return total;
}

// The moment the dies mode's scenario `n` loses the board or the adapter.
EmulatedBoard::Clock DeathTime(const Options& options, long n) {
    return EmulatedBoard::kByteTime *
           static_cast<std::int64_t>(static_cast<std::size_t>(n / 2) * options.stride);
}

// The dies mode's scenarios: both forms at every stride's byte time up to the end of a fault-free
// update.
long DeathScenarios(const CampaignFixture& fixture, const Options& options) {
    UpdateScenario faultFree(fixture, 0);
    faultFree.Run();
    const auto end = faultFree.board().now();
    return 2 * (end / (EmulatedBoard::kByteTime * static_cast<std::int64_t>(options.stride)) + 1);
}

// Runs scenario `n` and describes its fault for the report.
Outcome RunScenario(const CampaignFixture& fixture, const Options& options, long n,
                    std::string& description) {
    UpdateScenario scenario(fixture, VariantOf(options, n),
                            options.forgetPause.value_or(ForgetPauseOf(n)));
    if (options.trace) {
        scenario.RecordTrace();
    }
    const auto run = [&] {
        Outcome outcome = scenario.Run();
        if (options.trace) {
            description += '\n';
            description += scenario.Trace();
        }
        return outcome;
    };
    if (options.mode == Mode::Mixed) {
        Draws draws(ScenarioSeed(options, n));
        scenario.AddRandomFaults(draws);
        return run();
    }
    if (options.mode == Mode::Pairs) {
        long rest = n;
        for (const auto* command : PairCommands(fixture.layout, options.stride)) {
            if (rest >= PairsOf(*command)) {
                rest -= PairsOf(*command);
                continue;
            }
            const auto size = static_cast<long>(command->size);
            const auto echoKind = static_cast<FaultKind>(rest % 3);
            const auto receivedKind = static_cast<FaultKind>(rest / 3 % 3);
            const auto echoed = static_cast<std::size_t>(rest / 9 % size);
            const auto received = static_cast<std::size_t>(rest / 9 / size);
            const std::uint8_t value =
                kSweepValues[static_cast<std::size_t>(n) % std::size(kSweepValues)];
            scenario.AddFaultPair(command->occurrence, receivedKind, received, value, echoKind,
                                  echoed);
            description = "host write " + std::to_string(command->occurrence) + ": received " +
                          FaultKindName(receivedKind) + " at " + std::to_string(received) +
                          ", echo " + FaultKindName(echoKind) + " at " + std::to_string(echoed);
            break;
        }
        return run();
    }
    if (options.mode == Mode::Dies) {
        const bool adapterGone = n % 2 == 1;
        const auto time = DeathTime(options, n);
        description = std::string(adapterGone ? "the adapter goes away" : "the board dies") +
                      " at " + std::to_string(time.count()) + " us";
        scenario.GoAwayAt(time, adapterGone);
        return run();
    }
    ByteFault fault;
    if (options.mode == Mode::Single) {
        Draws draws(ScenarioSeed(options, n));
        fault.side = static_cast<FaultSide>(draws.Uniform(0, 2));
        fault.kind = static_cast<FaultKind>(draws.Uniform(0, 2));
        fault.position = static_cast<std::size_t>(
            draws.Uniform(0, static_cast<int>(fixture.layout.StreamBytes(fault.side)) - 1));
        fault.value = static_cast<std::uint8_t>(draws.Uniform(0, 255));
    } else {
        fault = SweepFault(fixture.layout, options.stride, n);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s byte %s at %zu (value 0x%02X)", FaultSideName(fault.side),
                  FaultKindName(fault.kind), fault.position, fault.value);
    description = text;
    scenario.AddByteFault(fault);
    scenario.ExpectRecovery();
    return run();
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mode" && hasValue) {
            const std::string mode = argv[++i];
            if (mode == "mixed") {
                options.mode = Mode::Mixed;
            } else if (mode == "single") {
                options.mode = Mode::Single;
            } else if (mode == "sweep") {
                options.mode = Mode::Sweep;
            } else if (mode == "dies") {
                options.mode = Mode::Dies;
            } else if (mode == "pairs") {
                options.mode = Mode::Pairs;
            } else {
                return false;
            }
        } else if (arg == "--scenarios" && hasValue) {
            options.scenarios = std::strtol(argv[++i], nullptr, 10);
            options.scenariosGiven = true;
        } else if (arg == "--from" && hasValue) {
            options.from = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--seed" && hasValue) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--stride" && hasValue) {
            options.stride = std::max<std::size_t>(1, std::strtoull(argv[++i], nullptr, 10));
        } else if (arg == "--jobs" && hasValue) {
            options.jobs = std::max(1, static_cast<int>(std::strtol(argv[++i], nullptr, 10)));
        } else if (arg == "--variant" && hasValue) {
            const std::string variant = argv[++i];
            char* end = nullptr;
            const long number = std::strtol(variant.c_str(), &end, 10);
            if (variant == "all") {
                options.variant = kAllVariants;
            } else if (!variant.empty() && *end == '\0' && number >= 0 &&
                       number < kLoaderVariants) {
                options.variant = static_cast<int>(number);
            } else {
                return false;
            }
        } else if (arg == "--forget-after" && hasValue) {
            options.forgetPause = std::chrono::milliseconds(std::strtol(argv[++i], nullptr, 10));
        } else if (arg == "--image" && hasValue) {
            const std::string image = argv[++i];
            if (image != "stepped" && image != "pairs") {
                return false;
            }
            options.pairsImage = image == "pairs";
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--until-failure") {
            options.untilFailure = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace korvo::testing

int main(int argc, char** argv) {
    using namespace korvo::testing;
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--mode mixed|single|sweep|dies|pairs] [--scenarios N] [--seed S] "
                     "[--from N] [--stride K] [--variant 0-15|all] [--forget-after MS] "
                     "[--image stepped|pairs] "
                     "[--jobs J] [--verbose] [--trace] [--until-failure]\n",
                     argv[0]);
        return 2;
    }
    const CampaignFixture fixture(options.pairsImage ? MakeCommandPairsImage() : MakePlainImage());
    long first = options.from;
    long end = first + options.scenarios;
    if (options.mode == Mode::Sweep) {
        const long all = SweepScenarios(fixture.layout, options.stride);
        end = options.scenariosGiven ? std::min(end, all) : all;
    } else if (options.mode == Mode::Dies) {
        const long all = DeathScenarios(fixture, options);
        end = options.scenariosGiven ? std::min(end, all) : all;
    } else if (options.mode == Mode::Pairs) {
        const long all = PairScenarios(fixture.layout, options.stride);
        end = options.scenariosGiven ? std::min(end, all) : all;
    }
    // What reproduces a failure: the seed, the loader and the image.
    std::printf("seed %llu, loader %s, image %s, scenarios %ld to %ld\n",
                static_cast<unsigned long long>(options.seed),
                options.variant == kAllVariants ? "all variants in turn"
                                                : LoaderVariantName(options.variant).c_str(),
                options.pairsImage ? "pairs" : "stepped", first, end - 1);
    std::fflush(stdout);

    std::mutex lock;
    std::map<long, std::string> reports;  // failed scenarios, in order
    long falseSuccesses = 0;
    long violations = 0;
    long endings[5] = {};
    std::atomic<long> next{first};
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    const auto work = [&] {
        for (long n = next++; n < end && !stop; n = next++) {
            std::string description;
            const Outcome outcome = RunScenario(fixture, options, n, description);
            const bool failed = outcome.falseSuccess || !outcome.violations.empty();
            if (failed && options.untilFailure) {
                stop = true;
            }
            std::string report;
            if (failed || options.verbose) {
                report = "scenario " + std::to_string(n);
                const int variant = VariantOf(options, n);
                if (options.variant == kAllVariants) {
                    report += " (loader " + std::to_string(variant) + ": " +
                              LoaderVariantName(variant) + ")";
                }
                if (VariantForgets(variant)) {
                    const auto pause = options.forgetPause.value_or(ForgetPauseOf(n));
                    report += " (forgets after " + std::to_string(pause.count() / 1000) + " ms)";
                }
                if (options.mode == Mode::Mixed || options.mode == Mode::Single) {
                    report += " (seed " + std::to_string(ScenarioSeed(options, n)) + ")";
                }
                if (!description.empty()) {
                    report += ": " + description;
                }
                report += outcome.falseSuccess ? ": FALSE SUCCESS" : failed ? ":" : ": ok";
                for (const auto& v : outcome.violations) {
                    report += "\n  " + v;
                }
            }
            ++done;
            const std::lock_guard<std::mutex> guard(lock);
            ++endings[static_cast<int>(outcome.ending)];
            falseSuccesses += outcome.falseSuccess ? 1 : 0;
            violations += static_cast<long>(outcome.violations.size());
            if (!report.empty()) {
                reports.emplace(n, std::move(report));
            }
        }
    };
    std::vector<std::thread> workers;
    for (int j = 1; j < options.jobs; ++j) {
        workers.emplace_back(work);
    }
    work();
    for (auto& worker : workers) {
        worker.join();
    }

    long failedScenarios = 0;
    for (const auto& [n, report] : reports) {
        std::printf("%s\n", report.c_str());
        failedScenarios += report.find(": ok") == std::string::npos ? 1 : 0;
    }
    const long run = done.load();
    std::printf(
        "completed: %ld, flash failures: %ld, start-up stops: %ld, connection lost: %ld, "
        "other: %ld\n",
        endings[0], endings[1], endings[2], endings[3], endings[4]);
    std::printf("scenarios run: %ld, false successes: %ld, invariant violations: %ld\n", run,
                falseSuccesses, violations);
    std::printf("%ld passed, %ld failed\n", run - failedScenarios, failedScenarios);
    return failedScenarios == 0 ? 0 : 1;
}
