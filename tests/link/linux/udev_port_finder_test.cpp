// Port lookup by USB description on a fake device tree (umockdev), and the listing and the open by
// serial number or place through the tty driver: run under umockdev-wrapper, which points
// libudev at the test bed.
#include <umockdev.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/adapter_list.h"
#include "link/linux/linux_tty_driver.h"
#include "link/linux/udev_port_finder.h"
#include "link/serial_link.h"
#include "pty_pair.h"

namespace korvo {
namespace {

const std::string kFendral{kAdapterDescriptions[0]};
const std::string kFtdi{kAdapterDescriptions[1]};

// A tty in the fake tree: behind a USB adapter whose product text is `product`, or, with no
// product, a built-in serial port with no USB device above it.
struct FakePort {
    std::string tty;
    std::optional<std::string> product;
};

struct LookupCase {
    const char* name;
    std::vector<FakePort> ports;
    std::optional<std::string> fendralPort;  // what each description finds
    std::optional<std::string> ftdiPort;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class UdevPortFinderTest : public ::testing::TestWithParam<LookupCase> {
protected:
    void SetUp() override {
        m_testbed = umockdev_testbed_new();
        ASSERT_NE(m_testbed, nullptr);
        // Tells whether the preload library is in place, once a test bed exists.
        ASSERT_TRUE(umockdev_in_mock_environment())
            << "run this program under umockdev-wrapper, which the test command does";
    }
    void TearDown() override {
        if (m_testbed != nullptr) {
            g_object_unref(m_testbed);
        }
    }

    // Builds the chain the kernel makes for an FTDI adapter: USB device, its interface, the
    // usb-serial port and the tty; or a platform serial port and its tty.
    void Add(const FakePort& port) {
        const std::string devname = "/dev/" + port.tty;
        if (!port.product) {
            gchar* parent = umockdev_testbed_add_device(m_testbed, "platform", "serial8250",
                                                        nullptr, nullptr, nullptr);
            g_free(umockdev_testbed_add_device(m_testbed, "tty", port.tty.c_str(), parent, nullptr,
                                               "DEVNAME", devname.c_str(), nullptr));
            g_free(parent);
            return;
        }
        const std::string usbName = "1-" + std::to_string(++m_usbDevices);
        gchar* usb = umockdev_testbed_add_device(
            m_testbed, "usb", usbName.c_str(), nullptr, "product", port.product->c_str(),
            "idVendor", "0403", "idProduct", "6001", nullptr, "DEVTYPE", "usb_device", nullptr);
        gchar* interface =
            umockdev_testbed_add_device(m_testbed, "usb", (usbName + ":1.0").c_str(), usb, nullptr,
                                        "DEVTYPE", "usb_interface", nullptr);
        gchar* serial = umockdev_testbed_add_device(m_testbed, "usb-serial", port.tty.c_str(),
                                                    interface, nullptr, nullptr);
        g_free(umockdev_testbed_add_device(m_testbed, "tty", port.tty.c_str(), serial, nullptr,
                                           "DEVNAME", devname.c_str(), nullptr));
        g_free(serial);
        g_free(interface);
        g_free(usb);
    }

    UMockdevTestbed* m_testbed = nullptr;
    int m_usbDevices = 0;
};

TEST_P(UdevPortFinderTest, EachDescriptionFindsItsOwnAdapterOnly) {
    for (const FakePort& port : GetParam().ports) {
        Add(port);
    }
    UdevPortFinder finder;
    EXPECT_EQ(finder.FindPort(kFendral), GetParam().fendralPort) << kFendral;
    EXPECT_EQ(finder.FindPort(kFtdi), GetParam().ftdiPort) << kFtdi;
}

INSTANTIATE_TEST_SUITE_P(
    UdevPortFinder, UdevPortFinderTest,
    ::testing::Values(
        LookupCase{"FendralOnly", {{"ttyUSB0", kFendral}}, "/dev/ttyUSB0", std::nullopt},
        LookupCase{"FtdiOnly", {{"ttyUSB0", kFtdi}}, std::nullopt, "/dev/ttyUSB0"},
        LookupCase{
            "Both", {{"ttyUSB0", kFtdi}, {"ttyUSB1", kFendral}}, "/dev/ttyUSB1", "/dev/ttyUSB0"},
        LookupCase{"Neither", {}, std::nullopt, std::nullopt},
        LookupCase{"SerialPortWithoutUsb", {{"ttyS0", std::nullopt}}, std::nullopt, std::nullopt},
        LookupCase{"ProductTextOnlySimilar",
                   {{"ttyUSB0", "Fendral Serial Link 2"}, {"ttyUSB1", "ft232r usb uart"}},
                   std::nullopt,
                   std::nullopt},
        // Found in device node order, whatever order the adapters came in.
        LookupCase{"TwoOfTheSameKind",
                   {{"ttyUSB3", kFendral}, {"ttyUSB1", kFendral}, {"ttyS0", std::nullopt}},
                   "/dev/ttyUSB1",
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvo

// --- Several FTDI adapters with their serial numbers and stable names, each tty a pseudo-
// terminal of the test's, listed and opened through the tty driver.
namespace korvo {
namespace {

struct FakeAdapter {
    std::string serialNumber;
    std::string product;
    std::string byPath;  // its /dev/serial/by-path name
};

class SeveralAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        m_testbed = umockdev_testbed_new();
        ASSERT_NE(m_testbed, nullptr);
        ASSERT_TRUE(umockdev_in_mock_environment());
        for (std::size_t i = 0; i < kAdapters.size(); ++i) {
            m_ptys.push_back(std::make_unique<test::PtyPair>());
            ASSERT_TRUE(m_ptys.back()->isOpen());
            Add(i);
        }
        // Without the test bed's default ioctl handler, the terminal ioctls reach the real
        // pseudo-terminals.
        gchar* root = umockdev_testbed_get_root_dir(m_testbed);
        std::error_code error;
        std::filesystem::remove(std::filesystem::path(root) / "ioctl" / "_default", error);
        g_free(root);
    }
    void TearDown() override {
        if (m_testbed != nullptr) {
            g_object_unref(m_testbed);
        }
    }

    // USB device 1-<i+1> with the adapter's product text and serial number; its tty's node is
    // the i-th pseudo-terminal.
    void Add(std::size_t i) {
        const FakeAdapter& adapter = kAdapters[i];
        const std::string usbName = "1-" + std::to_string(i + 1);
        const std::string ttyName = "ttyUSB" + std::to_string(i);
        gchar* usb = umockdev_testbed_add_device(
            m_testbed, "usb", usbName.c_str(), nullptr, "product", adapter.product.c_str(),
            "serial", adapter.serialNumber.c_str(), "idVendor", "0403", "idProduct", "6001",
            nullptr, "DEVTYPE", "usb_device", nullptr);
        gchar* interface =
            umockdev_testbed_add_device(m_testbed, "usb", (usbName + ":1.0").c_str(), usb, nullptr,
                                        "DEVTYPE", "usb_interface", nullptr);
        gchar* serial = umockdev_testbed_add_device(m_testbed, "usb-serial", ttyName.c_str(),
                                                    interface, nullptr, nullptr);
        const std::string links =
            adapter.byPath + " /dev/serial/by-id/usb-FTDI_" + adapter.serialNumber + "-if00-port0";
        g_free(umockdev_testbed_add_device(m_testbed, "tty", ttyName.c_str(), serial, nullptr,
                                           "DEVNAME", m_ptys[i]->portPath().c_str(), "DEVLINKS",
                                           links.c_str(), nullptr));
        g_free(serial);
        g_free(interface);
        g_free(usb);
    }

    static inline const std::vector<FakeAdapter> kAdapters{
        {"FT0001", "Fendral Serial Link", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"},
        {"FT0002", "FT232R USB UART", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"},
        {"FT0003", "Fendral Serial Link", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"},
        {"OTHER1", "USB Serial Cable", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0-port0"},
    };

    UMockdevTestbed* m_testbed = nullptr;
    std::vector<std::unique_ptr<test::PtyPair>> m_ptys;
};

// A port of a kept listing is looked up again alone, as an open through a shared listing does.
TEST_F(SeveralAdapters, DescribesAListedPortAgainAsItIsNow) {
    UdevPortFinder finder;
    const std::vector<PortInfo> ports = finder.ListPorts();
    ASSERT_FALSE(ports.empty());
    for (const PortInfo& port : ports) {
        const std::optional<PortInfo> now = finder.Describe(port);
        ASSERT_TRUE(now) << port.node << " " << port.systemPath;
        EXPECT_EQ(now->serialNumber, port.serialNumber);
        EXPECT_EQ(now->node, port.node);
    }
}

TEST_F(SeveralAdapters, ListsEveryKorvoAdapterWithItsSerialNumberNodeAndStableName) {
    LinuxTtyDriver driver(std::make_unique<UdevPortFinder>());
    const AdapterList list = ListAdapters(driver);
    ASSERT_EQ(list.status, kFtOk);
    std::vector<std::vector<std::string>> shown;
    for (const AdapterInfo& a : list.adapters) {
        shown.push_back({a.serialNumber, a.description, a.place, a.placeAlias});
    }
    std::vector<std::vector<std::string>> expected;
    for (std::size_t i = 0; i < 3; ++i) {
        expected.push_back({kAdapters[i].serialNumber, kAdapters[i].product, m_ptys[i]->portPath(),
                            kAdapters[i].byPath});
    }
    // In device node order, as the pseudo-terminals were numbered.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a[2] < b[2]; });
    EXPECT_EQ(shown, expected);
}

struct ChooseCase {
    const char* name;
    std::uint32_t flag;
    int adapter;  // which adapter the argument names, -1 for none
    enum class Arg { SerialNumber, Node, ByPath, OtherLink, Unknown } arg;
    const char* unknown = nullptr;  // the argument when it names no adapter
};

void PrintTo(const ChooseCase& c, std::ostream* os) {
    *os << c.name;
}

class ChooseAdapter : public SeveralAdapters, public ::testing::WithParamInterface<ChooseCase> {
protected:
    void TearDown() override {
        if (!m_linkFolder.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_linkFolder, error);
        }
        SeveralAdapters::TearDown();
    }

    std::string m_linkFolder;
};

TEST_P(ChooseAdapter, TheOpenReachesTheNamedAdaptersPortAndNoOther) {
    const ChooseCase& c = GetParam();
    std::string arg = c.unknown != nullptr ? c.unknown : "";
    if (c.adapter >= 0) {
        const auto i = static_cast<std::size_t>(c.adapter);
        arg = c.arg == ChooseCase::Arg::SerialNumber ? kAdapters[i].serialNumber
              : c.arg == ChooseCase::Arg::ByPath     ? kAdapters[i].byPath
                                                     : m_ptys[i]->portPath();
        if (c.arg == ChooseCase::Arg::OtherLink) {
            // A link of the test's own to the node, as /dev/serial/by-id/ holds.
            char folder[] = "/tmp/korvo-link-XXXXXX";
            ASSERT_NE(mkdtemp(folder), nullptr);
            m_linkFolder = folder;
            arg = m_linkFolder + "/adapter";
            std::filesystem::create_symlink(m_ptys[i]->portPath(), arg);
        }
    }
    LinuxTtyDriver driver(std::make_unique<UdevPortFinder>());
    FtHandle handle = 0;
    const FtStatus status = driver.FT_OpenEx(arg.c_str(), c.flag, &handle);
    if (c.adapter < 0) {
        EXPECT_EQ(status, kFtDeviceNotFound);
        EXPECT_EQ(handle, 0U);
        return;
    }
    ASSERT_EQ(status, kFtOk) << arg;
    const std::vector<std::uint8_t> bytes{'G', 'I'};
    std::uint32_t written = 0;
    ASSERT_EQ(driver.FT_Write(handle, bytes.data(), 2, &written), kFtOk);
    for (std::size_t i = 0; i < m_ptys.size(); ++i) {
        const bool named = static_cast<int>(i) == c.adapter;
        EXPECT_EQ(m_ptys[i]->TakeFromPort(2, std::chrono::milliseconds(named ? 1000 : 20)),
                  named ? bytes : std::vector<std::uint8_t>{})
            << "adapter " << i;
    }
    // Listed as open, under its handle.
    std::uint32_t count = 0;
    ASSERT_EQ(driver.FT_CreateDeviceInfoList(&count), kFtOk);
    int openEntries = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        std::uint32_t flags = 0;
        FtHandle listed = 0;
        std::array<char, kFtSerialNumberBytes> serial{};
        ASSERT_EQ(driver.FT_GetDeviceInfoDetail(index, &flags, nullptr, nullptr, nullptr,
                                                serial.data(), nullptr, &listed),
                  kFtOk);
        if (flags & kFtFlagOpened) {
            ++openEntries;
            EXPECT_EQ(listed, handle);
            EXPECT_EQ(serial.data(), kAdapters[static_cast<std::size_t>(c.adapter)].serialNumber);
        }
    }
    EXPECT_EQ(openEntries, 1);
    EXPECT_EQ(driver.FT_Close(handle), kFtOk);
}

INSTANTIATE_TEST_SUITE_P(
    Udev, ChooseAdapter,
    ::testing::Values(
        ChooseCase{"SecondBySerialNumber", kFtOpenBySerialNumber, 1, ChooseCase::Arg::SerialNumber},
        ChooseCase{"ThirdBySerialNumber", kFtOpenBySerialNumber, 2, ChooseCase::Arg::SerialNumber},
        ChooseCase{"FirstByNode", kFtOpenByLocation, 0, ChooseCase::Arg::Node},
        ChooseCase{"ThirdByStableName", kFtOpenByLocation, 2, ChooseCase::Arg::ByPath},
        ChooseCase{"SecondByAnotherLink", kFtOpenByLocation, 1, ChooseCase::Arg::OtherLink},
        // A serial number is not a place, nor a place a serial number.
        ChooseCase{"SerialNumberAsPlace", kFtOpenByLocation, -1, ChooseCase::Arg::Unknown,
                   "FT0001"},
        ChooseCase{"UnknownSerialNumber", kFtOpenBySerialNumber, -1, ChooseCase::Arg::Unknown,
                   "FT0009"},
        ChooseCase{"UnknownPlace", kFtOpenByLocation, -1, ChooseCase::Arg::Unknown,
                   "/dev/ttyUSB9"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvo
