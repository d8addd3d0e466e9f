// korvo-flash station through the Linux backend on a fake device tree (umockdev): adapters are
// added to the test bed and taken away while the station runs, and the test bed's uevents reach
// the station's udev monitor. Each adapter's tty is a board emulator program's pseudo-terminal.
// Run under umockdev-wrapper.
#include <gtest/gtest.h>
#include <signal.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/korvo_flash.h"
#include "emulator_process.h"
#include "link/linux/udev_adapter_watch.h"
#include "link/platform_driver.h"
#include "record/sqlite_record.h"
#include "sample_image.h"
#include "station_output.h"

namespace korvo::testing {
namespace {

using namespace std::chrono_literals;

// A USB adapter in the test bed: its device, interface, serial port and tty.
struct FakeAdapter {
    std::string usb;
    std::string interface;
    std::string serialPort;
    std::string tty;
};

class UdevBench : public ::testing::Test {
protected:
    void SetUp() override {
        m_testbed = umockdev_testbed_new();
        ASSERT_NE(m_testbed, nullptr);
        ASSERT_TRUE(umockdev_in_mock_environment())
            << "run this program under umockdev-wrapper, which the test command does";
        // Without the test bed's default ioctl handler, the terminal ioctls reach the real
        // pseudo-terminals.
        gchar* root = umockdev_testbed_get_root_dir(m_testbed);
        std::error_code error;
        std::filesystem::remove(std::filesystem::path(root) / "ioctl" / "_default", error);
        g_free(root);
        m_folder = std::filesystem::temp_directory_path() /
                   ("korvo-station-udev-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        if (m_testbed != nullptr) {
            g_object_unref(m_testbed);
        }
        std::filesystem::remove_all(m_folder);
    }

    // Adds adapter `number` (from 1) with serial number `serial`, its tty node at `node`; with
    // `announce`, as plugged in: the uevent goes out.
    FakeAdapter Add(int number, const std::string& serial, const std::string& node, bool announce) {
        FakeAdapter adapter;
        const std::string usbName = "1-" + std::to_string(number);
        const std::string ttyName = "ttyUSB" + std::to_string(number);
        gchar* usb = umockdev_testbed_add_device(m_testbed, "usb", usbName.c_str(), nullptr,
                                                 "product", "Fendral Serial Link", "serial",
                                                 serial.c_str(), "idVendor", "0403", "idProduct",
                                                 "6001", nullptr, "DEVTYPE", "usb_device", nullptr);
        gchar* interface =
            umockdev_testbed_add_device(m_testbed, "usb", (usbName + ":1.0").c_str(), usb, nullptr,
                                        "DEVTYPE", "usb_interface", nullptr);
        gchar* serialPort = umockdev_testbed_add_device(m_testbed, "usb-serial", ttyName.c_str(),
                                                        interface, nullptr, nullptr);
        gchar* tty = umockdev_testbed_add_device(m_testbed, "tty", ttyName.c_str(), serialPort,
                                                 nullptr, "DEVNAME", node.c_str(), nullptr);
        adapter = {usb, interface, serialPort, tty};
        g_free(tty);
        g_free(serialPort);
        g_free(interface);
        g_free(usb);
        if (announce) {
            umockdev_testbed_uevent(m_testbed, adapter.usb.c_str(), "add");
            umockdev_testbed_uevent(m_testbed, adapter.tty.c_str(), "add");
        }
        return adapter;
    }

    // Pulls `adapter` out: its tty goes first, then the USB device, whose uevent is the sign.
    void Remove(const FakeAdapter& adapter) {
        umockdev_testbed_uevent(m_testbed, adapter.tty.c_str(), "remove");
        umockdev_testbed_remove_device(m_testbed, adapter.tty.c_str());
        umockdev_testbed_remove_device(m_testbed, adapter.serialPort.c_str());
        umockdev_testbed_remove_device(m_testbed, adapter.interface.c_str());
        umockdev_testbed_uevent(m_testbed, adapter.usb.c_str(), "remove");
        umockdev_testbed_remove_device(m_testbed, adapter.usb.c_str());
    }

    UMockdevTestbed* m_testbed = nullptr;
    std::filesystem::path m_folder;
};

TEST_F(UdevBench, TheWatchHearsAdaptersComeAndGo) {
    const std::unique_ptr<UdevAdapterWatch> watch = UdevAdapterWatch::Open();
    ASSERT_NE(watch, nullptr);
    EXPECT_FALSE(watch->WaitForChange(50ms));
    const FakeAdapter adapter = Add(1, "FT0001", "/dev/null", true);
    EXPECT_TRUE(watch->WaitForChange(5s));
    EXPECT_FALSE(watch->WaitForChange(50ms)) << "one plug-in is one change";
    Remove(adapter);
    EXPECT_TRUE(watch->WaitForChange(5s));
}

bool FlashHolds(const std::filesystem::path& flashFile, const PlainImage& image) {
    std::ifstream in(flashFile, std::ios::binary);
    const std::vector<std::uint8_t> flash{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    return flash.size() >= 63 * 2048 &&
           std::equal(image.begin() + 8, image.begin() + 8 + 63 * 2048, flash.begin());
}

// Two adapters, the second plugged in while the station runs; on it a board stops answering in
// the middle of its write (it is stopped) while the adapter stays; both adapters are pulled out
// and a third is plugged in. Three boards, each run once, each in the record.
TEST_F(UdevBench, AStationRunsEachBoardAsItsAdapterComesAndGoes) {
    const PlainImage image = MakePlainImage();
    const std::vector<std::uint8_t> carried = Scrambled(image);
    const std::string record = (m_folder / "record.sqlite3").string();

    test::EmulatorProcess first;
    ASSERT_TRUE(first.Start(KORVO_BOARD_EMULATOR, {"--flash-out", (m_folder / "first").string()}));
    const FakeAdapter adapterA = Add(1, "ST0001", first.portPath(), false);

    SharedText outText;
    SharedText errText;
    std::atomic<bool> interrupt{false};
    std::atomic<bool> ended{false};
    int exitCode = -1;
    std::thread station([&] {
        std::ostream out(&outText);
        std::ostream err(&errText);
        cli::RunSettings settings;
        settings.carriedImage = carried;
        settings.interrupt = &interrupt;
        settings.probeInterval = 50ms;
        settings.makeWatch = [] { return UdevAdapterWatch::Open(); };
        // The program's own drivers: one listing shared by every slot's driver.
        const cli::DriverFactory factory = [drivers = MakePlatformDrivers()] {
            return std::shared_ptr<SerialDriver>(drivers());
        };
        exitCode = cli::RunKorvoFlash({"station", "--json", "--limit", "3", "--record", record},
                                      factory, out, err, settings);
        ended = true;
    });
    struct Stopper {
        std::atomic<bool>& interrupt;
        std::thread& station;
        ~Stopper() {
            interrupt = true;
            station.join();
        }
    } stopper{interrupt, station};
    const auto waitUntil =
        [&](const std::function<bool(const std::vector<nlohmann::json>&)>& done) {
            const auto deadline = std::chrono::steady_clock::now() + 120s;
            while (std::chrono::steady_clock::now() < deadline) {
                if (done(JsonLines(outText.Text()))) {
                    return true;
                }
                std::this_thread::sleep_for(10ms);
            }
            ADD_FAILURE() << "waited in vain\n" << errText.Text();
            return false;
        };

    ASSERT_TRUE(
        waitUntil([](const auto& l) { return SlotEvents(l, "ST0001", "waiting_removal"); }));

    // The second adapter's board sends at the wire's own pace: its write takes long enough to be
    // stopped in the middle.
    test::EmulatorProcess second;
    ASSERT_TRUE(second.Start(KORVO_BOARD_EMULATOR, {"--pace"}));
    const FakeAdapter adapterB = Add(2, "ST0002", second.portPath(), true);
    ASSERT_TRUE(waitUntil([](const auto& l) { return SlotEvents(l, "ST0002", "flashing"); }));
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(kill(second.pid(), SIGSTOP), 0);
    ASSERT_TRUE(waitUntil([](const auto& l) { return SlotEvents(l, "ST0002", "failed"); }));
    // The adapter stays; its slot sees the board gone.
    ASSERT_TRUE(waitUntil([](const auto& l) { return SlotEvents(l, "ST0002", "empty") == 2; }));

    Remove(adapterA);
    Remove(adapterB);
    test::EmulatorProcess third;
    ASSERT_TRUE(third.Start(KORVO_BOARD_EMULATOR, {"--flash-out", (m_folder / "third").string()}));
    Add(3, "ST0003", third.portPath(), true);

    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ended) << errText.Text();
    EXPECT_EQ(exitCode, 1) << errText.Text();
    const std::string err = errText.Text();
    EXPECT_NE(err.find("ST0001: adapter removed"), std::string::npos) << err;
    EXPECT_NE(err.find("ST0002: adapter removed"), std::string::npos) << err;

    kill(second.pid(), SIGCONT);
    first.Stop();
    third.Stop();
    EXPECT_TRUE(FlashHolds(m_folder / "first", image));
    EXPECT_TRUE(FlashHolds(m_folder / "third", image));

    record::RecordStatus status;
    const auto store =
        record::SqliteRecord::Open(record, record::SqliteRecord::Access::ReadOnly, status);
    ASSERT_TRUE(store) << status.detail;
    std::vector<record::RecordEntry> rows;
    ASSERT_TRUE(store->Find({}, rows).ok());
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& row : rows) {
        seen.emplace_back(row.adapterSerial, row.outcome);
    }
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, std::string>>{
                  {"ST0001", "done"}, {"ST0002", "board_stopped_answering"}, {"ST0003", "done"}}));
}

}  // namespace
}  // namespace korvo::testing
