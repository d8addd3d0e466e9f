// The Linux machine's checks against fake machines: a root folder of the test's own with the
// sysfs files, rule files, udev database entries, /proc entries and libraries of each case, read
// directly (no libudev, so no umockdev). A test user who is not root stands for the user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/linux/machine_doctor.h"
#include "link/linux/port_diagnosis.h"
#include "link/machine_check.h"

namespace korvo {

// Findings printed as {fact, port, subject, value} when a case fails.
void PrintTo(const MachineFinding& finding, std::ostream* out) {
    *out << "{" << static_cast<int>(finding.fact) << ", '" << finding.port << "', '"
         << finding.subject << "', '" << finding.value << "'}";
}

namespace {

namespace fs = std::filesystem;

// Stands in for one machine during one case: the constructor makes an empty root folder, the other
// methods add files to it, and the destructor deletes it with all it holds. Copying is forbidden
// because two objects would share one folder, and the first to go would delete it under the other.
class FakeMachine {
public:
    explicit FakeMachine(const std::string& name) {
        // The process id keeps test runs going on at the same time apart, and the case name makes
        // the folder easy to tell: process 512 running the case "Loaded" gets
        // korvo-machine-512-Loaded. Cases of different suites may share a name within one process,
        // since each one starts by clearing the folder.
        m_root = fs::temp_directory_path() /
                 ("korvo-machine-" + std::to_string(::getpid()) + "-" + name);
        // A run that was killed never reached its destructor, and its leftovers would show up as
        // findings if the same process id came round again.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        // The release of the running kernel. The driver cases place their module files under
        // lib/modules/6.1.0-test to match it, so a change here must be made there too. The newline
        // is part of the text and must be cut off before the release can serve as a folder name.
        File("proc/sys/kernel/osrelease", "6.1.0-test\n");
    }
    ~FakeMachine() { fs::remove_all(m_root); }
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    const fs::path& root() const { return m_root; }

    // Writes a file below the root, making its parent folders first and replacing any earlier
    // text. The path must be relative: joining an absolute path with / drops the root, and the
    // write would land on the real machine. The stream is a temporary, so the text is flushed and
    // the file closed before the method returns.
    void File(const fs::path& relative, const std::string& text) {
        fs::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative) << text;
    }
    void Folder(const fs::path& relative) { fs::create_directories(m_root / relative); }

    // An FTDI adapter at USB place `place`, with its port `port` (none when empty), its device
    // node as udev makes it (root's, mode 0660), and the tty's device numbers.
    void Adapter(const std::string& place, const std::string& product, const std::string& port,
                 int minor = 0) {
        // For place "3-4.1", product "6015", port "ttyUSB1" and minor 1 this builds
        // sys/bus/usb/devices/3-4.1 with the ids, the folder 3-4.1:1.0/ttyUSB1 below it,
        // sys/class/tty/ttyUSB1/dev holding 188:1, and dev/ttyUSB1. The port's folder below the
        // interface is what ties the tty to its adapter.
        const fs::path device = fs::path("sys/bus/usb/devices") / place;
        File(device / "idVendor", "0403\n");
        File(device / "idProduct", product + "\n");
        // The serial number is made from the product, so product 6001 gives A10K6001 and the
        // expected findings can spell it out. It is written for adapters without a port too,
        // though their findings carry the ids alone.
        File(device / "serial", "A10K" + product + "\n");
        Folder(device / (place + ":1.0"));
        // Without a port the interface folder stays empty, as when no driver has taken the
        // adapter.
        if (!port.empty()) {
            Folder(device / (place + ":1.0") / port);
            // These numbers lead from the port to its udev database entry: minor 0 means
            // run/udev/data/c188:0, the file UdevEntry(0, ...) writes. Two adapters in one case
            // need different minors, or they would share an entry.
            File(fs::path("sys/class/tty") / port / "dev", "188:" + std::to_string(minor) + "\n");
            // The node is a plain file that belongs to whoever runs the tests. Its mode is set
            // afterwards because the umask cuts the mode of a new file: with 022 it would be 0644,
            // and the group could not write.
            File(fs::path("dev") / port, "");
            ::chmod((m_root / "dev" / port).c_str(), 0660);
        }
    }
    // Writes the database entry of the tty with this minor number. In its lines E: is a property,
    // G: a tag and Q: a tag that is current. A second call for the same minor replaces the entry,
    // so all lines must come in one call.
    void UdevEntry(int minor, const std::string& lines) {
        File("run/udev/data/c188:" + std::to_string(minor), lines);
    }
    // A process as /proc shows it: its name in comm and one link in fd for each open file. The
    // paths in `open` are relative to the fake root, like those given to File.
    void Process(const std::string& pid, const std::string& name,
                 const std::vector<std::string>& open = {}) {
        File(fs::path("proc") / pid / "comm", name + "\n");
        Folder(fs::path("proc") / pid / "fd");
        int fd = 0;
        for (const std::string& node : open) {
            // Links are numbered from 0 in the order given, so {"dev/null", "dev/ttyUSB0"} becomes
            // fd/0 and fd/1. A link may point at a file that was never made, as dev/null here,
            // since making a symlink does not look at its target.
            fs::create_symlink(m_root / node, m_root / "proc" / pid / "fd" / std::to_string(fd++));
        }
    }
    // The value is passed as text so that a case can also write something that is not a number.
    void Latency(const std::string& port, const std::string& milliseconds) {
        File(fs::path("sys/bus/usb-serial/devices") / port / "latency_timer", milliseconds + "\n");
    }

private:
    fs::path m_root;
};

// Must not be the user who runs the tests: that user owns the nodes, and the owner's bits of 0660
// would then decide instead of the group's.
constexpr uid_t kUser = 4321;
// The test's files are root's; a user in group 0 may use a 0660 node, one without may not.
const PortUser kInRootsGroup{kUser, {0}};
// Neither owner nor in group 0, so only the last digit of 0660 applies to this user, and it grants
// nothing.
const PortUser kOutsideRootsGroup{kUser, {100}};

// The rule the package installs, under its own name, with its own text.
const fs::path kRule = fs::path("lib/udev/rules.d") / fs::path(KORVO_PACKAGE_RULE).filename();
// Read once from the package's own rule file, so the cases follow its real text when it changes.
// If the file cannot be opened the text is empty, and the cases that install the rule then install
// an empty one.
const std::string kRuleText = [] {
    std::ifstream in(KORVO_PACKAGE_RULE);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}();

struct MachineCase {
    std::string name;
    std::function<void(FakeMachine&)> build;
    MachineCheckName check;  // the check whose findings the case looks at
    // In the order the findings come, since the test compares whole lists. An empty list means
    // that the check must stay silent.
    std::vector<MachineFinding> expected;
    // Last and with a default, so that only cases about access rights need to name a user.
    PortUser user = kInRootsGroup;
};

class CheckLinuxMachineTest : public ::testing::TestWithParam<MachineCase> {};

// Builds the case's machine, runs all the checks on it and keeps the findings of the one check the
// case is about. A case therefore sets up only what that check reads; what the others say about
// the half-built machine is dropped.
TEST_P(CheckLinuxMachineTest, FindsWhatTheMachineHolds) {
    const MachineCase& c = GetParam();
    FakeMachine machine(c.name);
    c.build(machine);
    std::vector<MachineFinding> found;
    for (const MachineFinding& finding : CheckLinuxMachine(machine.root(), c.user)) {
        if (CheckOf(finding.fact) == c.check) {
            found.push_back(finding);
        }
    }
    EXPECT_EQ(found, c.expected);
}

using F = MachineFact;
using C = MachineCheckName;

// An empty folder is enough: that the module is listed there is the sign of a loaded driver.
void Loaded(FakeMachine& m) {
    m.Folder("sys/module/ftdi_sio");
}
void AdapterOnTtyUsb0(FakeMachine& m) {
    Loaded(m);
    m.Adapter("1-1", "6001", "ttyUSB0");
}
// The rule file lies in place but udev has no entry for the port, as if it had not yet handled the
// device. Cases that need the rule applied add the entry themselves.
void RuleAndAdapter(FakeMachine& m) {
    AdapterOnTtyUsb0(m);
    m.File(kRule, kRuleText);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, CheckLinuxMachineTest,
    ::testing::Values(
        MachineCase{"Loaded", Loaded, C::Driver, {{F::DriverLoaded, "", "ftdi_sio", ""}}},
        MachineCase{"BuiltIn",
                    [](FakeMachine& m) {
                        // No sys/module folder is made, so this list alone must give the answer.
                        // The driver stands on the second line, which makes sure that the search
                        // goes past the first.
                        m.File("lib/modules/6.1.0-test/modules.builtin",
                               "kernel/drivers/usb/serial/usbserial.ko\n"
                               "kernel/drivers/usb/serial/ftdi_sio.ko\n");
                    },
                    C::Driver,
                    {{F::DriverBuiltIn, "", "ftdi_sio", ""}}},
        MachineCase{"CompressedModule",
                    [](FakeMachine& m) {
                        // The file is empty: the module is found by its name, and the ending .zst
                        // after .ko must not hide it.
                        m.File("lib/modules/6.1.0-test/kernel/drivers/usb/serial/ftdi_sio.ko.zst",
                               "");
                    },
                    C::Driver,
                    {{F::DriverAvailable, "", "ftdi_sio", ""}}},
        // A module of another kernel does not load into this one.
        MachineCase{"ModuleOfAnotherKernelOnly",
                    [](FakeMachine& m) {
                        // Two near misses: the right module for the wrong kernel, then the wrong
                        // module for the running one. A search that ignored either the release or
                        // the module name would find a driver here.
                        m.File("lib/modules/5.10.0-old/kernel/drivers/usb/serial/ftdi_sio.ko", "");
                        m.File("lib/modules/6.1.0-test/kernel/drivers/usb/serial/pl2303.ko", "");
                    },
                    C::Driver,
                    {{F::DriverMissing, "", "ftdi_sio", ""}}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Adapters, CheckLinuxMachineTest,
    ::testing::Values(MachineCase{"OtherMakersOnly",
                                  [](FakeMachine& m) {
                                      // This device has a serial port too, so it is the vendor id
                                      // that must rule it out, not a lack of ports.
                                      Loaded(m);
                                      m.File("sys/bus/usb/devices/1-2/idVendor", "1a86\n");
                                      m.Folder("sys/bus/usb/devices/1-2/1-2:1.0/ttyUSB0");
                                  },
                                  C::Adapter,
                                  {{F::NoAdapter, "", "", ""}}},
                      MachineCase{
                          "TwoWithPorts",
                          [](FakeMachine& m) {
                              Loaded(m);
                              m.Adapter("1-1", "6001", "ttyUSB0", 0);
                              m.Adapter("3-4.1", "6015", "ttyUSB1", 1);
                          },
                          C::Adapter,
                          {{F::AdapterWithPort, "/dev/ttyUSB0", "1-1", "0403:6001 A10K6001"},
                           {F::AdapterWithPort, "/dev/ttyUSB1", "3-4.1", "0403:6015 A10K6015"}}},
                      MachineCase{"ProductTheDriverDoesNotServe",
                                  [](FakeMachine& m) {
                                      Loaded(m);
                                      m.Adapter("1-1", "f0e1", "");
                                  },
                                  C::Adapter,
                                  {{F::AdapterWithoutPort, "", "1-1", "0403:f0e1"}}},
                      MachineCase{"ProductTheBuiltInDriverDoesNotServe",
                                  [](FakeMachine& m) {
                                      // The driver shows only in the list of built-in modules
                                      // here. If the adapter check looked at sys/module alone, it
                                      // would report AdapterWithoutDriver, as in the next case.
                                      m.File("lib/modules/6.1.0-test/modules.builtin",
                                             "kernel/drivers/usb/serial/ftdi_sio.ko\n");
                                      m.Adapter("1-1", "f0e1", "");
                                  },
                                  C::Adapter,
                                  {{F::AdapterWithoutPort, "", "1-1", "0403:f0e1"}}},
                      MachineCase{"DriverNotLoaded",
                                  [](FakeMachine& m) { m.Adapter("1-1", "6001", ""); },
                                  C::Adapter,
                                  {{F::AdapterWithoutDriver, "", "1-1", "0403:6001"}}}),
    [](const auto& info) { return info.param.name; });

// Two checks share this suite: UdevRule asks whether the rule file is there, RuleApplied whether
// the port's udev entry bears its marks. That is why the machine of RuleAndAdapter counts as
// RuleInstalled in one case and RuleNotApplied in another.
INSTANTIATE_TEST_SUITE_P(
    Rule, CheckLinuxMachineTest,
    ::testing::Values(
        MachineCase{"Missing",
                    AdapterOnTtyUsb0,
                    C::UdevRule,
                    {{F::RuleMissing, "", "60-korvo-updater.rules", ""}}},
        MachineCase{"FromThePackage",
                    RuleAndAdapter,
                    C::UdevRule,
                    {{F::RuleInstalled, "", "/lib/udev/rules.d/60-korvo-updater.rules", ""}}},
        MachineCase{
            "CopiedByHand",
            [](FakeMachine& m) { m.File("etc/udev/rules.d/60-korvo-updater.rules", kRuleText); },
            C::UdevRule,
            {{F::RuleInstalled, "", "/etc/udev/rules.d/60-korvo-updater.rules", ""}}},
        MachineCase{
            "Applied",
            [](FakeMachine& m) {
                RuleAndAdapter(m);
                m.UdevEntry(0, "E:ID_MM_DEVICE_IGNORE=1\nG:uaccess\nQ:uaccess\n");
            },
            C::RuleApplied,
            {{F::RuleApplied, "/dev/ttyUSB0", "/lib/udev/rules.d/60-korvo-updater.rules", ""}}},
        // Installed after the adapter was plugged in, and udev not told.
        MachineCase{
            "NotYetApplied",
            [](FakeMachine& m) {
                // The entry exists but holds only the vendor id, none of the marks the rule
                // leaves. An entry alone must not count as the rule having run.
                RuleAndAdapter(m);
                m.UdevEntry(0, "E:ID_VENDOR_ID=0403\n");
            },
            C::RuleApplied,
            {{F::RuleNotApplied, "/dev/ttyUSB0", "/lib/udev/rules.d/60-korvo-updater.rules", ""}}},
        MachineCase{
            "NoUdevEntry",
            RuleAndAdapter,
            C::RuleApplied,
            {{F::RuleNotApplied, "/dev/ttyUSB0", "/lib/udev/rules.d/60-korvo-updater.rules", ""}}},
        // Without the rule, only its absence is said.
        MachineCase{"NotAskedWithoutTheRule", AdapterOnTtyUsb0, C::RuleApplied, {}}),
    [](const auto& info) { return info.param.name; });

// The first two cases use the same machine and differ only in the user. The refused one expects
// the group name "root", so it needs the files made here to belong to group 0.
INSTANTIATE_TEST_SUITE_P(
    Access, CheckLinuxMachineTest,
    ::testing::Values(MachineCase{"InThePortsGroup",
                                  AdapterOnTtyUsb0,
                                  C::PortAccess,
                                  {{F::PortAccessible, "/dev/ttyUSB0", "", ""}}},
                      MachineCase{"OutsideThePortsGroup",
                                  AdapterOnTtyUsb0,
                                  C::PortAccess,
                                  {{F::PortDeniedByGroup, "/dev/ttyUSB0", "", "root"}},
                                  kOutsideRootsGroup},
                      MachineCase{"HeldByTwoPrograms",
                                  [](FakeMachine& m) {
                                      AdapterOnTtyUsb0(m);
                                      // Process 4242 is made before 77 but expected after it:
                                      // findings come in numeric order of the process ids. Sorted
                                      // as text, "4242" would come first, and the order in which a
                                      // folder lists its entries is not fixed.
                                      m.Process("4242", "minicom", {"dev/ttyUSB0"});
                                      // The port is this process's second open file, so the search
                                      // must not stop at the first link.
                                      m.Process("77", "screen", {"dev/null", "dev/ttyUSB0"});
                                  },
                                  C::PortAccess,
                                  {{F::PortInUse, "/dev/ttyUSB0", "screen", "77"},
                                   {F::PortInUse, "/dev/ttyUSB0", "minicom", "4242"}}}),
    [](const auto& info) { return info.param.name; });

// 1 and 2 milliseconds count as good and 16 as slow. No case here pins down where between 2 and 16
// the border lies.
INSTANTIATE_TEST_SUITE_P(
    Latency, CheckLinuxMachineTest,
    ::testing::Values(MachineCase{"OneMillisecond",
                                  [](FakeMachine& m) {
                                      AdapterOnTtyUsb0(m);
                                      m.Latency("ttyUSB0", "1");
                                  },
                                  C::LatencyTimer,
                                  {{F::LatencyGood, "/dev/ttyUSB0", "ttyUSB0", "1"}}},
                      MachineCase{"AsTheRuleSetsIt",
                                  [](FakeMachine& m) {
                                      AdapterOnTtyUsb0(m);
                                      m.Latency("ttyUSB0", "2");
                                  },
                                  C::LatencyTimer,
                                  {{F::LatencyGood, "/dev/ttyUSB0", "ttyUSB0", "2"}}},
                      MachineCase{"KernelDefault",
                                  [](FakeMachine& m) {
                                      AdapterOnTtyUsb0(m);
                                      m.Latency("ttyUSB0", "16");
                                  },
                                  C::LatencyTimer,
                                  {{F::LatencySlow, "/dev/ttyUSB0", "ttyUSB0", "16"}}},
                      MachineCase{"Unreadable",
                                  [](FakeMachine& m) {
                                      AdapterOnTtyUsb0(m);
                                      // Text that is not a number gives no finding at all, neither
                                      // good nor slow.
                                      m.Latency("ttyUSB0", "x");
                                  },
                                  C::LatencyTimer,
                                  {}}),
    [](const auto& info) { return info.param.name; });

// Relative, so that File puts it below the fake root; the findings name the same file with a
// leading slash.
constexpr const char* kBrailleRule = "lib/udev/rules.d/85-brltty.rules";

INSTANTIATE_TEST_SUITE_P(
    Braille, CheckLinuxMachineTest,
    ::testing::Values(
        MachineCase{
            "NotInstalled", Loaded, C::BrailleService, {{F::BrailleServiceAbsent, "", "", ""}}},
        MachineCase{"ClaimsFt232r",
                    [](FakeMachine& m) {
                        // The rule matches the kernel's PRODUCT value, which writes the ids in hex
                        // without leading zeros: vendor 0403 appears as 403. The comment line with
                        // 0403:6001 is not what makes the claim, as the next case shows.
                        m.File(kBrailleRule,
                               "# Device: 0403:6001\n"
                               "ENV{PRODUCT}==\"403/6001/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"at\", "
                               "GOTO=\"brltty_usb_run\"\n");
                    },
                    C::BrailleService,
                    {{F::BrailleServiceClaims, "", "/lib/udev/rules.d/85-brltty.rules", ""}}},
        // Its FT232R line taken out by hand: only the comment is left.
        MachineCase{"Ft232rCommentedOut",
                    [](FakeMachine& m) {
                        // Both lines that mention 6001 are comments and must be skipped. The one
                        // live line claims another product, so the file being there is not enough
                        // for a claim either.
                        m.File(kBrailleRule,
                               "# Device: 0403:6001\n"
                               "#ENV{PRODUCT}==\"403/6001/*\", GOTO=\"brltty_usb_run\"\n"
                               "ENV{PRODUCT}==\"403/fe72/*\", GOTO=\"brltty_usb_run\"\n");
                    },
                    C::BrailleService,
                    {{F::BrailleServiceAbsent, "", "", ""}}},
        // The package's file hidden by an edited copy of the same name in /etc.
        MachineCase{"HiddenByAnEditedCopy",
                    [](FakeMachine& m) {
                        // udev lets a file in /etc replace the whole file of the same name in
                        // /lib. Reading both would still find the live line in the first and
                        // report BrailleServiceClaims.
                        m.File(kBrailleRule,
                               "ENV{PRODUCT}==\"403/6001/*\", GOTO=\"brltty_usb_run\"\n");
                        m.File("etc/udev/rules.d/85-brltty.rules",
                               "#ENV{PRODUCT}==\"403/6001/*\", GOTO=\"brltty_usb_run\"\n");
                    },
                    C::BrailleService,
                    {{F::BrailleServiceAbsent, "", "", ""}}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    ModemManager, CheckLinuxMachineTest,
    ::testing::Values(
        MachineCase{"NotRunning",
                    [](FakeMachine& m) {
                        AdapterOnTtyUsb0(m);
                        // Another process with a similar name, so the search has something to pass
                        // over and must compare the whole name.
                        m.Process("12", "NetworkManager");
                    },
                    C::ModemManager,
                    {{F::ModemManagerNotRunning, "", "ModemManager", ""}}},
        MachineCase{"RunningAndProbing",
                    [](FakeMachine& m) {
                        AdapterOnTtyUsb0(m);
                        m.Process("812", "ModemManager");
                        // The entry can be read and has no ignore mark, which is what makes the
                        // port count as probed.
                        m.UdevEntry(0, "E:ID_VENDOR_ID=0403\n");
                    },
                    C::ModemManager,
                    {{F::ModemManagerProbes, "/dev/ttyUSB0", "ModemManager", ""}}},
        MachineCase{"PortMarkedToIgnore",
                    [](FakeMachine& m) {
                        AdapterOnTtyUsb0(m);
                        m.Process("812", "ModemManager");
                        // The mark for the single port is enough here; other cases use
                        // ID_MM_DEVICE_IGNORE, which covers the whole device.
                        m.UdevEntry(0, "E:ID_MM_PORT_IGNORE=1\n");
                    },
                    C::ModemManager,
                    {{F::ModemManagerIgnores, "/dev/ttyUSB0", "ModemManager", ""}}},
        // No udev entry to read: the package's rule tells it to ignore FTDI adapters.
        MachineCase{"RuleFileWithoutUdevEntry",
                    [](FakeMachine& m) {
                        RuleAndAdapter(m);
                        m.Process("812", "ModemManager");
                    },
                    C::ModemManager,
                    {{F::ModemManagerIgnores, "/dev/ttyUSB0", "ModemManager", ""}}},
        // ModemManager's own list names another maker's product on FTDI's ids, not this one.
        MachineCase{"OnlyModemManagersOwnList",
                    [](FakeMachine& m) {
                        // With no adapter there is no udev entry to ask, so the answer rests on
                        // the rule files alone and the finding names no port. The rule below does
                        // set the ignore mark for 0403:6001, but only together with a manufacturer
                        // that is not FTDI, and so must not count.
                        Loaded(m);
                        m.Process("812", "ModemManager");
                        m.File("lib/udev/rules.d/77-mm-usb-device-blacklist.rules",
                               "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
                               "ATTRS{manufacturer}==\"Other\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n");
                    },
                    C::ModemManager,
                    {{F::ModemManagerProbes, "", "ModemManager", ""}}}),
    [](const auto& info) { return info.param.name; });

// When the library is absent, the kernel driver decides what that means: with the driver loaded it
// is not needed, on a bare machine it is missing.
INSTANTIATE_TEST_SUITE_P(
    D2xx, CheckLinuxMachineTest,
    ::testing::Values(MachineCase{"InUsrLocalLib",
                                  [](FakeMachine& m) { m.File("usr/local/lib/libftd2xx.so", ""); },
                                  C::D2xxLibrary,
                                  {{F::D2xxFound, "", "/usr/local/lib/libftd2xx.so", ""}}},
                      MachineCase{"InAFolderLdSoConfNames",
                                  [](FakeMachine& m) {
                                      // The comment line must be skipped, and the folder named
                                      // must be looked up below the fake root, which is where the
                                      // library is put.
                                      m.File("etc/ld.so.conf.d/ftdi.conf",
                                             "# FTDI\n/opt/ftdi/lib\n");
                                      m.File("opt/ftdi/lib/libftd2xx.so", "");
                                  },
                                  C::D2xxLibrary,
                                  {{F::D2xxFound, "", "/opt/ftdi/lib/libftd2xx.so", ""}}},
                      MachineCase{"AbsentWhileTheKernelServes",
                                  Loaded,
                                  C::D2xxLibrary,
                                  {{F::D2xxNotNeeded, "", "libftd2xx.so", ""}}},
                      MachineCase{"AbsentAndNoDriver",
                                  [](FakeMachine&) {},
                                  C::D2xxLibrary,
                                  {{F::D2xxMissing, "", "libftd2xx.so", ""}}}),
    [](const auto& info) { return info.param.name; });

// A machine set up as the package means it: every finding is fine.
TEST(CheckLinuxMachine, FindsNothingWrongOnAMachineSetUpAsThePackageMeansIt) {
    FakeMachine machine("Healthy");
    RuleAndAdapter(machine);
    // This one entry serves two checks: it shows that the rule has been applied, and it tells the
    // running ModemManager to leave the adapter alone.
    machine.UdevEntry(0, "E:ID_MM_DEVICE_IGNORE=1\nG:uaccess\n");
    machine.Latency("ttyUSB0", "2");
    machine.Process("812", "ModemManager");
    // brltty is installed but claims another product only, so the check must still come out fine.
    machine.File("lib/udev/rules.d/85-brltty.rules",
                 "ENV{PRODUCT}==\"403/fe72/*\", GOTO=\"brltty_usb_run\"\n");
    const std::vector<MachineFinding> findings = CheckLinuxMachine(machine.root(), kInRootsGroup);
    for (const MachineFinding& finding : findings) {
        // EXPECT rather than ASSERT, so that one run prints every finding that is not fine.
        EXPECT_TRUE(IsFine(finding.fact)) << ::testing::PrintToString(finding);
    }
    // Each check said its word once: one adapter, one port.
    EXPECT_EQ(findings.size(), 9U);
}

// An access list's bytes as the kernel keeps them: version 2, then (tag, permissions, id).
struct AclEntryBytes {
    std::uint16_t tag;
    std::uint16_t permissions;
    // The user or group that a named entry is about. The other entries in these cases carry 0,
    // which must not be taken for root.
    std::uint32_t id;
};

// Writes each number byte by byte, lowest first, so the result depends on neither the byte order
// of the test machine nor the padding of the struct. {kNamedUser, kRw, 4321} becomes 02 00 06 00
// E1 10 00 00, as 4321 is 0x10E1.
std::vector<std::uint8_t> AclBytes(const std::vector<AclEntryBytes>& entries) {
    // The version is a 32-bit number, lowest byte first. Each entry then adds 8 bytes, so a list
    // of five is 44 bytes long.
    std::vector<std::uint8_t> bytes{2, 0, 0, 0};
    for (const AclEntryBytes& e : entries) {
        bytes.push_back(static_cast<std::uint8_t>(e.tag));
        bytes.push_back(static_cast<std::uint8_t>(e.tag >> 8));
        bytes.push_back(static_cast<std::uint8_t>(e.permissions));
        bytes.push_back(static_cast<std::uint8_t>(e.permissions >> 8));
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(e.id >> shift));
        }
    }
    return bytes;
}

constexpr std::uint16_t kUserObj = 0x01, kNamedUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
// Permission bits as in a file mode: 4 for reading plus 2 for writing.
constexpr std::uint16_t kRw = 6, kNone = 0;

struct AclCase {
    std::string name;
    std::vector<std::uint8_t> acl;
    PortUser user;
    // Empty when the bytes cannot be read as an access list, which is a different answer from a
    // refusal.
    std::optional<bool> allows;
};

class AclAllowsTest : public ::testing::TestWithParam<AclCase> {};

// The node: owned by root, group 20 (dialout).
TEST_P(AclAllowsTest, DecidesAsTheKernelDoes) {
    const AclCase& c = GetParam();
    // Owner 0 and group 20 are passed in because the list's own entries for owner and group carry
    // no ids.
    EXPECT_EQ(AclAllowsReadAndWrite(c.acl, 0, 20, c.user), c.allows);
}

// udev's uaccess: root:dialout 0660 and the seat's user named with rw.
const std::vector<std::uint8_t> kUaccess = AclBytes({{kUserObj, kRw, 0},
                                                     {kNamedUser, kRw, kUser},
                                                     {kGroupObj, kRw, 0},
                                                     {kMask, kRw, 0},
                                                     {kOther, kNone, 0}});

// With kUaccess, user 4321 is named with 6, and the mask 6 leaves it whole: allowed. User 1000 is
// not named; in group 20 the group's 6 applies, in group 100 only "other" with 0 is left. With
// mask 4, 6 & 4 leaves 4, reading without writing, so the answer is no. The list cut short has 41
// bytes, and the 37 after the version do not divide into entries of 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, AclAllowsTest,
    ::testing::Values(
        AclCase{"NamedUser", kUaccess, {kUser, {100}}, true},
        AclCase{"AnotherUserOutsideTheGroup", kUaccess, {1000, {100}}, false},
        AclCase{"AnotherUserInTheGroup", kUaccess, {1000, {20}}, true},
        // A mask without write takes it from the named user too.
        AclCase{"MaskWithoutWrite",
                AclBytes({{kUserObj, kRw, 0},
                          {kNamedUser, kRw, kUser},
                          {kGroupObj, kRw, 0},
                          {kMask, 4, 0},
                          {kOther, kNone, 0}}),
                {kUser, {20}},
                false},
        // A group of the user's matched and refused: "other" does not count then.
        AclCase{"GroupRefusesBeforeOther",
                AclBytes({{kUserObj, kRw, 0}, {kGroupObj, kNone, 0}, {kOther, kRw, 0}}),
                {1000, {20}},
                false},
        AclCase{"RootAlways", kUaccess, {0, {}}, true},
        AclCase{"CutShort",
                std::vector<std::uint8_t>(kUaccess.begin(), kUaccess.end() - 3),
                {kUser, {}},
                std::nullopt},
        AclCase{"WrongVersion", std::vector<std::uint8_t>{1, 0, 0, 0}, {kUser, {}}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvo
