// The Linux machine's checks: each reads its files under the root folder, and says what it found
// as a fact; paths in the findings are the machine's own, without the root folder.
#include "link/linux/machine_doctor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "link/d2xx/d2xx_driver.h"
#include "link/platform_driver.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

// FTDI's USB vendor id, as sysfs writes it.
constexpr std::string_view kFtdiVendor = "0403";
// The FT232R's product id, which the braille display service claims.
constexpr std::string_view kFt232rProduct = "6001";
constexpr std::string_view kDriverName = "ftdi_sio";
// The ports the kernel's driver makes.
constexpr std::string_view kTtyPrefix = "ttyUSB";
// The package's rule sets the latency timer to 2 ms; more than that slows every block.
constexpr int kGoodLatencyMilliseconds = 2;
constexpr std::string_view kModemManager = "ModemManager";

// Where udev reads rules from, lowest priority last.
constexpr std::array<std::string_view, 3> kRuleFolders{"etc/udev/rules.d", "lib/udev/rules.d",
                                                       "usr/lib/udev/rules.d"};
// Where the dynamic linker looks without being told, beside the folders ld.so.conf.d names.
constexpr std::array<std::string_view, 5> kLibraryFolders{"lib", "lib64", "usr/lib", "usr/lib64",
                                                          "usr/local/lib"};

// The first line of a file, without its line end; nullopt when it cannot be read.
std::optional<std::string> FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool IsComment(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    return start == std::string_view::npos || line[start] == '#';
}

// The entries of `folder`, sorted by name; none when it cannot be read.
std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// A port's device node: "/dev/ttyUSB0".
std::string DevNode(const std::string& port) {
    return (fs::path("/dev") / port).string();
}

// `relative` as the machine names it: "/etc/udev/rules.d/60-korvo-updater.rules".
std::string MachinePath(const fs::path& relative) {
    return (fs::path("/") / relative).string();
}

// The rule files that udev reads, with their folder relative to the root: a file in an earlier
// folder hides one of the same name in a later one (a copy edited in /etc/udev/rules.d, or a
// link there to /dev/null, takes the package's place).
std::vector<fs::path> RuleFiles(const fs::path& root) {
    std::vector<fs::path> files;
    for (std::string_view folder : kRuleFolders) {
        for (const fs::path& file : Entries(root / folder)) {
            const bool hidden = std::any_of(files.begin(), files.end(), [&file](const fs::path& f) {
                return f.filename() == file.filename();
            });
            if (file.extension() == ".rules" && !hidden) {
                files.push_back(fs::path(folder) / file.filename());
            }
        }
    }
    return files;
}

struct UsbAdapter {
    std::string place;    // the USB device's sysfs name, "1-1.2"
    std::string product;  // "0403:6001"
    std::string serial;
    std::vector<std::string> ports;  // "ttyUSB0"
};

std::vector<UsbAdapter> FtdiAdapters(const fs::path& root) {
    std::vector<UsbAdapter> adapters;
    for (const fs::path& device : Entries(root / "sys/bus/usb/devices")) {
        if (FirstLine(device / "idVendor") != kFtdiVendor) {
            continue;
        }
        UsbAdapter adapter;
        adapter.place = device.filename().string();
        adapter.product = std::string(kFtdiVendor);
        adapter.product.append(":").append(FirstLine(device / "idProduct").value_or(""));
        adapter.serial = FirstLine(device / "serial").value_or("");
        // Its interfaces ("1-1.2:1.0") hold the ports the driver made for them.
        for (const fs::path& interface : Entries(device)) {
            if (interface.filename().string().rfind(adapter.place + ":", 0) != 0) {
                continue;
            }
            for (const fs::path& port : Entries(interface)) {
                if (port.filename().string().rfind(kTtyPrefix, 0) == 0) {
                    adapter.ports.push_back(port.filename().string());
                }
            }
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

// The kernel's release, as modules are kept under it.
std::string KernelRelease(const fs::path& root) {
    return FirstLine(root / "proc/sys/kernel/osrelease").value_or("");
}

MachineFact DriverState(const fs::path& root) {
    if (Exists(root / "sys/module" / kDriverName)) {
        return MachineFact::DriverLoaded;
    }
    const fs::path modules = root / "lib/modules" / KernelRelease(root);
    const std::string file = std::string(kDriverName) + ".ko";
    for (const std::string& line : Lines(modules / "modules.builtin")) {
        if (fs::path(line).filename() == file) {
            return MachineFact::DriverBuiltIn;
        }
    }
    // The module, compressed or not: "ftdi_sio.ko", "ftdi_sio.ko.zst".
    for (const fs::path& module : Entries(modules / "kernel/drivers/usb/serial")) {
        if (module.filename().string().rfind(file, 0) == 0) {
            return MachineFact::DriverAvailable;
        }
    }
    return MachineFact::DriverMissing;
}

// udev's database entry of a port ("c188:0"), found through the port's device numbers.
std::vector<std::string> UdevEntry(const fs::path& root, const std::string& port) {
    const std::optional<std::string> numbers = FirstLine(root / "sys/class/tty" / port / "dev");
    if (!numbers) {
        return {};
    }
    return Lines(root / "run/udev/data" / std::string("c").append(*numbers));
}

bool HasLine(const std::vector<std::string>& lines, std::string_view wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// The package's rule marks each port it matched: ModemManager told to ignore it, and the tag
// that gives the user at the seat access.
bool RuleAppliedTo(const std::vector<std::string>& entry) {
    return HasLine(entry, "E:ID_MM_DEVICE_IGNORE=1") && HasLine(entry, "G:uaccess");
}

bool TellsModemManagerToIgnore(std::string_view line) {
    return !IsComment(line) && (Contains(line, "ID_MM_DEVICE_IGNORE}=\"1\"") ||
                                Contains(line, "ID_MM_PORT_IGNORE}=\"1\""));
}

// Whether a rule file tells ModemManager to leave FTDI adapters alone. ModemManager's own rules
// ("77-mm-...") name a few products of other makers that happen to use FTDI's ids, not this
// board's, and are passed over.
bool RulesIgnoreFtdiForModemManager(const fs::path& root) {
    for (const fs::path& file : RuleFiles(root)) {
        if (Contains(file.filename().string(), "-mm-")) {
            continue;
        }
        const std::vector<std::string> lines = Lines(root / file);
        const bool ftdi = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return !IsComment(line) && Contains(line, kFtdiVendor);
        });
        if (ftdi && std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return TellsModemManagerToIgnore(line);
            })) {
            return true;
        }
    }
    return false;
}

bool ModemManagerRunning(const fs::path& root) {
    for (const fs::path& process : Entries(root / "proc")) {
        const std::string pid = process.filename().string();
        if (!pid.empty() &&
            std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            FirstLine(process / "comm") == kModemManager) {
            return true;
        }
    }
    return false;
}

// The braille display service's rule that claims FT232R adapters ("403/6001" in its product
// match); empty when none does.
std::string BrailleRuleClaimingFt232r(const fs::path& root) {
    for (const fs::path& file : RuleFiles(root)) {
        if (!Contains(file.filename().string(), "brltty")) {
            continue;
        }
        for (const std::string& line : Lines(root / file)) {
            if (!IsComment(line) && Contains(line, kFtdiVendor.substr(1)) &&
                Contains(line, kFt232rProduct)) {
                return MachinePath(file);
            }
        }
    }
    return {};
}

std::optional<int> LatencyOf(const fs::path& root, const std::string& port) {
    const std::optional<std::string> text =
        FirstLine(root / "sys/bus/usb-serial/devices" / port / "latency_timer");
    int value = 0;
    if (!text ||
        std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

// The D2XX library's path on the machine; empty when it is in none of the linker's folders.
std::string D2xxLibrary(const fs::path& root) {
    std::vector<fs::path> folders(kLibraryFolders.begin(), kLibraryFolders.end());
    for (const fs::path& conf : Entries(root / "etc/ld.so.conf.d")) {
        for (const std::string& line : Lines(conf)) {
            if (!line.empty() && line[0] == '/') {
                folders.push_back(fs::path(line).relative_path());
            }
        }
    }
    for (const fs::path& folder : folders) {
        if (Exists(root / folder / kD2xxLibraryName)) {
            return MachinePath(folder / kD2xxLibraryName);
        }
    }
    return {};
}

}  // namespace

std::vector<MachineFinding> CheckLinuxMachine(const fs::path& root, const PortUser& user) {
    std::vector<MachineFinding> findings;
    const MachineFact driver = DriverState(root);
    findings.push_back({driver, "", std::string(kDriverName), ""});

    const std::vector<UsbAdapter> adapters = FtdiAdapters(root);
    std::vector<std::string> ports;
    for (const UsbAdapter& adapter : adapters) {
        std::string value = adapter.product;
        if (!adapter.serial.empty()) {
            value.append(" ").append(adapter.serial);
        }
        if (adapter.ports.empty()) {
            const bool driverIn =
                driver == MachineFact::DriverLoaded || driver == MachineFact::DriverBuiltIn;
            const MachineFact fact =
                driverIn ? MachineFact::AdapterWithoutPort : MachineFact::AdapterWithoutDriver;
            findings.push_back({fact, "", adapter.place, adapter.product});
        }
        for (const std::string& port : adapter.ports) {
            findings.push_back({MachineFact::AdapterWithPort, DevNode(port), adapter.place, value});
            ports.push_back(port);
        }
    }
    if (adapters.empty()) {
        findings.push_back({MachineFact::NoAdapter, "", "", ""});
    }

    std::string rule;
    for (std::string_view folder : kRuleFolders) {
        if (rule.empty() && Exists(root / folder / kUdevRuleName)) {
            rule = MachinePath(fs::path(folder) / kUdevRuleName);
        }
    }
    findings.push_back({rule.empty() ? MachineFact::RuleMissing : MachineFact::RuleInstalled, "",
                        rule.empty() ? kUdevRuleName : rule, ""});
    if (!rule.empty()) {
        for (const std::string& port : ports) {
            findings.push_back({RuleAppliedTo(UdevEntry(root, port)) ? MachineFact::RuleApplied
                                                                     : MachineFact::RuleNotApplied,
                                DevNode(port), rule, ""});
        }
    }

    for (const std::string& port : ports) {
        const std::string node = DevNode(port);
        const PortProblem problem = DiagnosePort(root / "dev" / port, root / "proc", user);
        switch (problem.kind) {
            case PortProblem::Kind::PermissionDenied:
                findings.push_back(
                    {problem.byAcl ? MachineFact::PortDeniedByAcl : MachineFact::PortDeniedByGroup,
                     node, "", problem.group});
                break;
            case PortProblem::Kind::InUse:
                for (const PortHolder& holder : problem.holders) {
                    findings.push_back(
                        {MachineFact::PortInUse, node, holder.name, std::to_string(holder.pid)});
                }
                break;
            case PortProblem::Kind::Unknown:
                findings.push_back({MachineFact::PortAccessible, node, "", ""});
                break;
        }
    }

    for (const std::string& port : ports) {
        if (const std::optional<int> latency = LatencyOf(root, port)) {
            findings.push_back({*latency <= kGoodLatencyMilliseconds ? MachineFact::LatencyGood
                                                                     : MachineFact::LatencySlow,
                                DevNode(port), port, std::to_string(*latency)});
        }
    }

    const std::string braille = BrailleRuleClaimingFt232r(root);
    findings.push_back(
        {braille.empty() ? MachineFact::BrailleServiceAbsent : MachineFact::BrailleServiceClaims,
         "", braille, ""});

    if (!ModemManagerRunning(root)) {
        findings.push_back(
            {MachineFact::ModemManagerNotRunning, "", std::string(kModemManager), ""});
    } else if (ports.empty()) {
        findings.push_back({RulesIgnoreFtdiForModemManager(root) ? MachineFact::ModemManagerIgnores
                                                                 : MachineFact::ModemManagerProbes,
                            "", std::string(kModemManager), ""});
    } else {
        // udev's own entry of a port says what the rules did; the rule files, where it has none.
        for (const std::string& port : ports) {
            const std::vector<std::string> entry = UdevEntry(root, port);
            const bool ignored = entry.empty() ? RulesIgnoreFtdiForModemManager(root)
                                               : HasLine(entry, "E:ID_MM_DEVICE_IGNORE=1") ||
                                                     HasLine(entry, "E:ID_MM_PORT_IGNORE=1");
            findings.push_back(
                {ignored ? MachineFact::ModemManagerIgnores : MachineFact::ModemManagerProbes,
                 DevNode(port), std::string(kModemManager), ""});
        }
    }

    const std::string library = D2xxLibrary(root);
    const bool kernelServes = driver != MachineFact::DriverMissing;
    findings.push_back({!library.empty() ? MachineFact::D2xxFound
                        : kernelServes   ? MachineFact::D2xxNotNeeded
                                         : MachineFact::D2xxMissing,
                        "", library.empty() ? kD2xxLibraryName : library, ""});
    return findings;
}

MachineCheck MakeMachineCheck() {
    return [](const fs::path& root) { return CheckLinuxMachine(root, ThisProcessUser()); };
}

}  // namespace korvo
