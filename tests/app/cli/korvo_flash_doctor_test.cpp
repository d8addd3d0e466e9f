// korvo-flash doctor's words over the findings of a stand-in check: each finding's line and its
// fix with the finding's values in place, its JSON event, and the exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/korvo_flash.h"
#include "board/emulated_board.h"
#include "link/machine_check.h"

namespace korvo {
namespace {

struct DoctorRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::filesystem::path root;  // the folder the check was given
};

DoctorRun RunDoctor(const std::vector<std::string>& args,
                    const std::vector<MachineFinding>& findings, bool withCheck = true) {
    DoctorRun run;
    EmulatedBoard board;
    std::ostringstream out;
    std::ostringstream err;
    cli::RunSettings settings;
    settings.doctorRoot = "/tmp/fake-machine";
    if (withCheck) {
        settings.checkMachine = [&](const std::filesystem::path& root) {
            run.root = root;
            return findings;
        };
    }
    run.exitCode = cli::RunKorvoFlash(args, board, out, err, settings);
    run.out = out.str();
    run.err = err.str();
    return run;
}

using F = MachineFact;

// The words that differ by platform: on Windows an adapter is named by its serial number, and
// the latency timer is set in Device Manager.
#ifdef _WIN32
const std::string kAdapterFineLine =
    "ok    adapter: 0403:6001 A10K (serial number 1-1) is /dev/ttyUSB0\n";
const std::string kLatencyFixLine =
    "      fix: in Device Manager, open /dev/ttyUSB1, Port Settings, Advanced, and set Latency "
    "Timer (msec) to 1\n";
#else
const std::string kAdapterFineLine = "ok    adapter: 0403:6001 A10K at USB 1-1 is /dev/ttyUSB0\n";
const std::string kLatencyFixLine =
    "      fix: echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB1/latency_timer\n";
#endif

struct WordsCase {
    std::string name;
    std::vector<MachineFinding> findings;
    int exitCode;
    std::string out;
};

class DoctorWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(DoctorWords, PrintsEachFindingAndTheFixOfEachThatIsNotFine) {
    const WordsCase& c = GetParam();
    const DoctorRun run = RunDoctor({"doctor"}, c.findings);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.root, "/tmp/fake-machine");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoctorWords,
    ::testing::Values(
        WordsCase{"AllFine",
                  {{F::DriverLoaded, "", "ftdi_sio", ""},
                   {F::AdapterWithPort, "/dev/ttyUSB0", "1-1", "0403:6001 A10K"},
                   {F::LatencyGood, "/dev/ttyUSB0", "ttyUSB0", "1"}},
                  0,
                  "ok    kernel driver: ftdi_sio is loaded\n" + kAdapterFineLine +
                      "ok    latency timer: /dev/ttyUSB0: 1 ms\n"},
        WordsCase{"NotInThePortsGroup",
                  {{F::PortDeniedByGroup, "/dev/ttyUSB0", "", "dialout"}},
                  1,
                  "FAIL  port access: this user may not open /dev/ttyUSB0: it belongs to the "
                  "group dialout, which this user is not in\n"
                  "      fix: sudo usermod -aG dialout $USER, then log in again\n"},
        WordsCase{"ProductTheDriverDoesNotKnow",
                  {{F::AdapterWithoutPort, "", "1-1", "0403:f0e1"}},
                  1,
                  "FAIL  adapter: 0403:f0e1 at USB 1-1 has no port: ftdi_sio does not know its "
                  "product id\n"
                  "      fix: echo 0403 f0e1 | sudo tee "
                  "/sys/bus/usb-serial/drivers/ftdi_sio/new_id\n"},
        // One finding that is not fine among fine ones decides the exit code.
        WordsCase{"SlowLatencyAmongFine",
                  {{F::DriverLoaded, "", "ftdi_sio", ""},
                   {F::LatencySlow, "/dev/ttyUSB1", "ttyUSB1", "16"},
                   {F::ModemManagerNotRunning, "", "ModemManager", ""}},
                  1,
                  "ok    kernel driver: ftdi_sio is loaded\n"
                  "FAIL  latency timer: /dev/ttyUSB1: 16 ms, which slows every block; 1 ms is "
                  "best\n" +
                      kLatencyFixLine + "ok    ModemManager: ModemManager is not running\n"},
        WordsCase{"HeldByAnotherProgram",
                  {{F::PortInUse, "/dev/ttyUSB0", "minicom", "4242"}},
                  1,
                  "FAIL  port access: /dev/ttyUSB0 is held open by minicom (pid 4242)\n"
                  "      fix: kill 4242\n"}),
    [](const auto& info) { return info.param.name; });

TEST(DoctorJson, GivesAFindingEventEachThenTheResult) {
    const DoctorRun run = RunDoctor({"doctor", "--json"},
                                    {{F::RuleInstalled, "", "/lib/udev/rules.d/x.rules", ""},
                                     {F::ModemManagerProbes, "/dev/ttyUSB0", "ModemManager", ""}});
    EXPECT_EQ(run.exitCode, 1);
    std::vector<nlohmann::json> events;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        events.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(events.size(), 3U) << run.out;
    EXPECT_EQ(events[0], (nlohmann::json{{"event", "finding"},
                                         {"check", "udev_rule"},
                                         {"ok", true},
                                         {"detail", "/lib/udev/rules.d/x.rules is installed"}}));
    EXPECT_EQ(events[1],
              (nlohmann::json{{"event", "finding"},
                              {"check", "modemmanager"},
                              {"ok", false},
                              {"detail",
                               "ModemManager is running and probes FTDI adapters' ports, which "
                               "upsets the board's loader"},
                              {"port", "/dev/ttyUSB0"},
                              {"fix", "sudo systemctl disable --now ModemManager"}}));
    EXPECT_EQ(events[2]["event"], "result");
    EXPECT_EQ(events[2]["command"], "doctor");
    EXPECT_EQ(events[2]["exit_code"], 1);
    EXPECT_EQ(events[2]["problems"], 1);
}

// A build without checks says so and does not claim the machine is fine; an option that doctor
// does not take is refused.
TEST(DoctorRefuses, WithoutChecksOrWithAnotherCommandsOption) {
    const DoctorRun unchecked = RunDoctor({"doctor"}, {}, false);
    EXPECT_EQ(unchecked.exitCode, 1);
    EXPECT_NE(unchecked.err.find("cannot check the machine"), std::string::npos) << unchecked.err;
    EXPECT_EQ(RunDoctor({"doctor", "--port", "/dev/ttyUSB0"}, {}).exitCode, 2);
}

}  // namespace
}  // namespace korvo
