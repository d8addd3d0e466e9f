// korvo-flash station through the Linux backend on a fake device tree (umockdev): adapters are
// added to the test bed and taken away while the station runs, and the test bed's uevents reach
// the station's udev monitor. Each adapter's tty is a board emulator program's pseudo-terminal.
// Run under umockdev-wrapper.
#include <gtest/gtest.h>
#include <signal.h>
#include <umockdev.h>

#include <algorithm>
#include <array>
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
        StopStation();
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

    // korvo-flash station with `arguments` on a thread of its own, as the program runs it: its own
    // drivers, one listing shared by every slot's, and the udev monitor; each slot probes every
    // 50 ms. It carries `image`; its record is the fixture's.
    void StartStation(const PlainImage& image, std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--json", "--record", RecordPath()});
        m_station = std::thread([this, carried = Scrambled(image), arguments] {
            std::ostream out(&m_out);
            std::ostream err(&m_err);
            cli::RunSettings settings;
            settings.carriedImage = carried;
            settings.interrupt = &m_interrupt;
            settings.probeInterval = 50ms;
            settings.makeWatch = [] { return UdevAdapterWatch::Open(); };
            const cli::DriverFactory factory = [drivers = MakePlatformDrivers()] {
                return std::shared_ptr<SerialDriver>(drivers());
            };
            m_exitCode = cli::RunKorvoFlash(arguments, factory, out, err, settings);
            m_ended = true;
        });
    }

    // Waits up to two minutes for the station's events to satisfy `done`.
    bool WaitForEvents(const std::function<bool(const std::vector<nlohmann::json>&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(JsonLines(m_out.Text()))) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "waited in vain\n" << m_err.Text();
        return false;
    }

    // Waits up to two minutes for the station to end by itself.
    bool WaitForStationEnd() {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!m_ended && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return m_ended;
    }

    void StopStation() {
        m_interrupt = true;
        if (m_station.joinable()) {
            m_station.join();
        }
    }

    std::string RecordPath() const { return (m_folder / "record.sqlite3").string(); }

    // Every row of the record: the adapter's serial number and the outcome, in the record's order.
    std::vector<std::pair<std::string, std::string>> RecordRows() {
        record::RecordStatus status;
        const auto store = record::SqliteRecord::Open(
            RecordPath(), record::SqliteRecord::Access::ReadOnly, status);
        EXPECT_TRUE(store) << status.detail;
        std::vector<record::RecordEntry> rows;
        if (store) {
            EXPECT_TRUE(store->Find({}, rows).ok());
        }
        std::vector<std::pair<std::string, std::string>> seen;
        for (const auto& row : rows) {
            seen.emplace_back(row.adapterSerial, row.outcome);
        }
        return seen;
    }

    UMockdevTestbed* m_testbed = nullptr;
    std::filesystem::path m_folder;
    SharedText m_out;
    SharedText m_err;
    std::atomic<bool> m_interrupt{false};
    std::atomic<bool> m_ended{false};
    int m_exitCode = -1;
    std::thread m_station;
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
    test::EmulatorProcess first;
    ASSERT_TRUE(first.Start(KORVO_BOARD_EMULATOR, {"--flash-out", (m_folder / "first").string()}));
    const FakeAdapter adapterA = Add(1, "ST0001", first.portPath(), false);
    StartStation(image, {"station", "--limit", "3"});

    ASSERT_TRUE(
        WaitForEvents([](const auto& l) { return SlotEvents(l, "ST0001", "waiting_removal"); }));

    // The second adapter's board sends at the wire's own pace: its write takes long enough to be
    // stopped in the middle.
    test::EmulatorProcess second;
    ASSERT_TRUE(second.Start(KORVO_BOARD_EMULATOR, {"--pace"}));
    const FakeAdapter adapterB = Add(2, "ST0002", second.portPath(), true);
    ASSERT_TRUE(WaitForEvents([](const auto& l) { return SlotEvents(l, "ST0002", "flashing"); }));
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(kill(second.pid(), SIGSTOP), 0);
    ASSERT_TRUE(WaitForEvents([](const auto& l) { return SlotEvents(l, "ST0002", "failed"); }));
    // The adapter stays; its slot sees the board gone.
    ASSERT_TRUE(WaitForEvents([](const auto& l) { return SlotEvents(l, "ST0002", "empty") == 2; }));

    Remove(adapterA);
    Remove(adapterB);
    test::EmulatorProcess third;
    ASSERT_TRUE(third.Start(KORVO_BOARD_EMULATOR, {"--flash-out", (m_folder / "third").string()}));
    Add(3, "ST0003", third.portPath(), true);

    ASSERT_TRUE(WaitForStationEnd()) << m_err.Text();
    EXPECT_EQ(m_exitCode, 1) << m_err.Text();
    const std::string err = m_err.Text();
    EXPECT_NE(err.find("ST0001: adapter removed"), std::string::npos) << err;
    EXPECT_NE(err.find("ST0002: adapter removed"), std::string::npos) << err;

    kill(second.pid(), SIGCONT);
    first.Stop();
    third.Stop();
    EXPECT_TRUE(FlashHolds(m_folder / "first", image));
    EXPECT_TRUE(FlashHolds(m_folder / "third", image));
    EXPECT_EQ(RecordRows(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"ST0001", "done"}, {"ST0002", "board_stopped_answering"}, {"ST0003", "done"}}));
}

// Two adapters that stay, with no board at their cables' ends at first: each tty node is a link
// (under /dev, where udev wants a node) to a board emulator that never answers. Both links are
// then moved at once to boards that answer, at the wire's own pace, and both boards are written
// at the same time.
TEST_F(UdevBench, BoardsArriveOnAdaptersThatStayAndAreWrittenAtOnce) {
    const PlainImage image = MakePlainImage();
    struct Cable {
        std::string serial;
        std::filesystem::path node;
        test::EmulatorProcess nobody;
        test::EmulatorProcess board;
        ~Cable() {
            std::error_code error;
            std::filesystem::remove(node, error);
        }
    };
    const std::string shared = "/dev/shm/korvo-station-udev-" + std::to_string(::getpid());
    std::array<Cable, 2> cables{Cable{"ST0011", shared + "-a", {}, {}},
                                Cable{"ST0012", shared + "-b", {}, {}}};
    int number = 11;
    for (Cable& cable : cables) {
        ASSERT_TRUE(cable.nobody.Start(KORVO_BOARD_EMULATOR, {"--silent"}));
        std::error_code error;
        std::filesystem::remove(cable.node, error);
        std::filesystem::create_symlink(cable.nobody.portPath(), cable.node);
        Add(number++, cable.serial, cable.node.string(), false);
    }
    StartStation(image, {"station", "--limit", "2"});

    ASSERT_TRUE(WaitForEvents([](const auto& l) {
        return SlotEvents(l, "ST0011", "empty") == 1 && SlotEvents(l, "ST0012", "empty") == 1;
    }));
    std::this_thread::sleep_for(300ms);  // six probes each, with nothing answering
    for (const char* serial : {"ST0011", "ST0012"}) {
        EXPECT_EQ(SlotEvents(JsonLines(m_out.Text()), serial, "found"), 0) << serial;
    }

    for (Cable& cable : cables) {
        ASSERT_TRUE(cable.board.Start(
            KORVO_BOARD_EMULATOR, {"--pace", "--flash-out", (m_folder / cable.serial).string()}));
        const std::filesystem::path next = cable.node.string() + ".next";
        std::error_code error;
        std::filesystem::remove(next, error);
        std::filesystem::create_symlink(cable.board.portPath(), next);
        std::filesystem::rename(next, cable.node);
    }

    ASSERT_TRUE(WaitForStationEnd()) << m_err.Text();
    EXPECT_EQ(m_exitCode, 0) << m_err.Text();
    // Each board found once; both written before either was done.
    const std::vector<nlohmann::json> events = JsonLines(m_out.Text());
    const auto firstEvent = [&](const std::string& slot, const std::string& state) {
        const auto at = std::find_if(events.begin(), events.end(), [&](const auto& line) {
            return SlotEvents({line}, slot, state) == 1;
        });
        return at - events.begin();
    };
    const auto lastFlashing =
        std::max(firstEvent("ST0011", "flashing"), firstEvent("ST0012", "flashing"));
    const auto firstDone = std::min(firstEvent("ST0011", "done"), firstEvent("ST0012", "done"));
    EXPECT_LT(lastFlashing, firstDone) << m_out.Text();
    for (Cable& cable : cables) {
        EXPECT_EQ(SlotEvents(events, cable.serial, "found"), 1) << cable.serial;
        EXPECT_EQ(SlotEvents(events, cable.serial, "done"), 1) << cable.serial;
        cable.board.Stop();
        EXPECT_TRUE(FlashHolds(m_folder / cable.serial, image)) << cable.serial;
    }
    auto rows = RecordRows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"ST0011", "done"},
                                                                      {"ST0012", "done"}}));
}

}  // namespace
}  // namespace korvo::testing
