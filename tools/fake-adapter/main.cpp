// korvo-fake-adapter: a fake udev device tree (umockdev) holding FTDI adapters whose ttys are
// given terminals, and a program run on it; for the updater on the board emulator.
#include <signal.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: korvo-fake-adapter [--product TEXT] PORT -- PROGRAM [ARGUMENT...]\n"
    "       korvo-fake-adapter [--product TEXT] --serial SERIAL PORT [--serial SERIAL PORT...]\n"
    "                          -- PROGRAM [ARGUMENT...]\n"
    "Runs PROGRAM with a fake udev device tree holding one FTDI USB adapter, product TEXT\n"
    "(\"Fendral Serial Link\" unless given), whose tty's device node is the terminal PORT\n"
    "(a /dev path), e.g. the one korvo-board-emulator prints; with --serial, one adapter for\n"
    "each pair, with the serial number SERIAL. Ends with PROGRAM's exit status; SIGTERM and\n"
    "SIGINT are passed on to it.\n";

constexpr const char* kDefaultProduct = "Fendral Serial Link";
constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";
constexpr const char* kFtdiVendor = "0403";
constexpr const char* kFt232rProduct = "6001";

volatile sig_atomic_t g_child = 0;

void PassOn(int signal) {
    if (g_child > 0) {
        kill(g_child, signal);
    }
}

// The chain the kernel makes for an FTDI adapter: USB device, its interface, the usb-serial port
// and the tty. The tty's device node is `port` itself, so that the program opens the real
// terminal.
// The n-th adapter (from 0) sits on USB port 1-(n+1) as ttyUSBn; an empty `serialNumber` gives
// it none.
bool AddAdapter(UMockdevTestbed* testbed, const std::string& product, const std::string& port,
                const std::string& serialNumber, int n) {
    const std::string device = "1-" + std::to_string(n + 1);
    const std::string interfaceName = device + ":1.0";
    const std::string ttyName = "ttyUSB" + std::to_string(n);
    gchar* usb =
        serialNumber.empty()
            ? umockdev_testbed_add_device(testbed, "usb", device.c_str(), nullptr, "product",
                                          product.c_str(), "idVendor", kFtdiVendor, "idProduct",
                                          kFt232rProduct, nullptr, "DEVTYPE", "usb_device", nullptr)
            : umockdev_testbed_add_device(testbed, "usb", device.c_str(), nullptr, "product",
                                          product.c_str(), "idVendor", kFtdiVendor, "idProduct",
                                          kFt232rProduct, "serial", serialNumber.c_str(), nullptr,
                                          "DEVTYPE", "usb_device", nullptr);
    gchar* interface = umockdev_testbed_add_device(testbed, "usb", interfaceName.c_str(), usb,
                                                   nullptr, "DEVTYPE", "usb_interface", nullptr);
    gchar* serial = umockdev_testbed_add_device(testbed, "usb-serial", ttyName.c_str(), interface,
                                                nullptr, nullptr);
    gchar* tty = umockdev_testbed_add_device(testbed, "tty", ttyName.c_str(), serial, nullptr,
                                             "DEVNAME", port.c_str(), nullptr);
    const bool added =
        usb != nullptr && interface != nullptr && serial != nullptr && tty != nullptr;
    g_free(tty);
    g_free(serial);
    g_free(interface);
    g_free(usb);
    if (!added) {
        return false;
    }
    // umockdev's preload library sends every ioctl on a /dev node it has not been given a
    // script for to the test bed's default handler, which does not pass them on to a real
    // terminal. Without that handler the library leaves them to the kernel.
    const std::filesystem::path defaultHandler =
        std::filesystem::path(umockdev_testbed_get_root_dir(testbed)) / "ioctl" / "_default";
    std::error_code error;
    std::filesystem::remove(defaultHandler, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    std::string product = kDefaultProduct;
    int i = 1;
    if (i + 1 < argc && std::string_view(argv[i]) == "--product") {
        product = argv[i + 1];
        i += 2;
    }
    struct Adapter {
        std::string serialNumber;
        std::string port;
    };
    std::vector<Adapter> adapters;
    while (i + 2 < argc && std::string_view(argv[i]) == "--serial") {
        adapters.push_back({argv[i + 1], argv[i + 2]});
        i += 3;
    }
    if (adapters.empty() && i < argc && argv[i][0] != '-') {
        adapters.push_back({"", argv[i]});
        ++i;
    }
    if (adapters.empty() || i + 1 >= argc || std::string_view(argv[i]) != "--") {
        std::fputs(kUsage, argc > 1 && std::string_view(argv[1]) == "--help" ? stdout : stderr);
        return argc > 1 && std::string_view(argv[1]) == "--help" ? 0 : 2;
    }
    char** program = argv + i + 1;

    // umockdev checks the tree it builds through its preload library, and libudev and the
    // program's opens of /dev and /sys see the test bed only through it: run again with it.
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr ||
        std::string_view(preload).find(kPreloadLibrary) == std::string_view::npos) {
        const std::string preloads =
            std::string(kPreloadLibrary) + (preload != nullptr ? std::string(":") + preload : "");
        setenv("LD_PRELOAD", preloads.c_str(), 1);
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "korvo-fake-adapter: cannot run itself with %s\n", kPreloadLibrary);
        return 1;
    }

    // Sets UMOCKDEV_DIR for this process and so for the program.
    UMockdevTestbed* testbed = umockdev_testbed_new();
    bool built = testbed != nullptr;
    for (std::size_t n = 0; built && n < adapters.size(); ++n) {
        built = AddAdapter(testbed, product, adapters[n].port, adapters[n].serialNumber,
                           static_cast<int>(n));
    }
    if (!built) {
        std::fprintf(stderr, "korvo-fake-adapter: cannot build the fake device tree\n");
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = PassOn;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const pid_t child = fork();
    if (child == 0) {
        execvp(program[0], program);
        std::fprintf(stderr, "korvo-fake-adapter: cannot run %s\n", program[0]);
        _exit(127);
    }
    int exitCode = 1;
    if (child > 0) {
        g_child = child;
        int status = 0;
        pid_t waited = -1;
        do {
            waited = waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        exitCode = waited < 0          ? 1
                   : WIFEXITED(status) ? WEXITSTATUS(status)
                                       : 128 + WTERMSIG(status);
    }
    g_object_unref(testbed);  // removes the test bed's folder
    return exitCode;
}
