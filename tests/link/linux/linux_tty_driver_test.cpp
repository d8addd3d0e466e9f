// The Linux tty driver on a pseudo-terminal: read time-out and pieces, a port that vanishes,
// exclusive opening, line settings, latency timer, purge, writes and refused handles.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "line_settings_probe.h"
#include "link/linux/fixed_port_finder.h"
#include "link/linux/linux_tty_driver.h"
#include "link/serial_link.h"
#include "pty_pair.h"

namespace korvo {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The fixture holds a pseudo-terminal: the driver opens one side as its port, and the test plays
// the device on the other by sending bytes, taking them or closing it. A test usually opens the
// port with the link's read time-out, makes a call, and checks status, count and bytes, often with
// the time taken. Where something must happen during a read, a helper thread does it and is joined
// before the results are checked. Further drivers on the same port show how openers compete and
// how the latency timer is found.
const char* const kDescription = kAdapterDescriptions[0].data();
const auto kReadTimeoutMs = static_cast<std::uint32_t>(kReadTimeout.count());
// How late a timed return may be on a loaded machine (sanitizers, two cores).
constexpr milliseconds kLateness{200};

milliseconds Since(Clock::time_point start) {
    // The cast rounds down, so 199.9 ms counts as 199 and a wait that ended early cannot pass a
    // lower bound by rounding.
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// SetUp makes a driver but opens nothing, so a test can still replace m_driver, as the latency
// timer test does to use its own sysfs folder.
class LinuxTtyDriverOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.isOpen()) << "no pseudo-terminal available";
        m_driver = MakeDriver(LinuxTtyDriver::kSysfsRoot);
    }

    // Each call gives an independent driver whose finder knows one description, and all of them
    // point at the same terminal.
    std::unique_ptr<LinuxTtyDriver> MakeDriver(const std::filesystem::path& sysfsRoot) const {
        return std::make_unique<LinuxTtyDriver>(
            std::make_unique<FixedPortFinder>(
                std::map<std::string, std::string, std::less<>>{{kDescription, m_pty.portPath()}}),
            sysfsRoot);
    }

    // Opens the port with the read time-out the link uses.
    FtHandle OpenPort() {
        FtHandle handle = 0;
        // ASSERT cannot be used in a function that returns a value, so after a failed open the
        // test goes on with handle 0 and its later calls fail too.
        EXPECT_EQ(m_driver->FT_OpenEx(kDescription, kFtOpenByDescription, &handle), kFtOk);
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(m_driver->FT_SetTimeouts(handle, kReadTimeoutMs, 0), kFtOk);
        return handle;
    }

    // Declared before the driver, so the terminal is still there while the driver is destroyed.
    test::PtyPair m_pty;
    std::unique_ptr<LinuxTtyDriver> m_driver;
};

// --- Reading.

struct TimedReadCase {
    const char* name;
    Bytes sentBefore;  // by the device before the read
    std::uint32_t asked;
    // True when fewer bytes are sent than asked for, as with 3 sent and 4 asked.
    bool waitsForTimeout;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const TimedReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadTiming : public LinuxTtyDriverOnPty,
                   public ::testing::WithParamInterface<TimedReadCase> {};

TEST_P(ReadTiming, ReturnsAtTheCountOrAfterTheTimeoutWithWhatArrived) {
    const TimedReadCase& c = GetParam();
    const FtHandle handle = OpenPort();
    ASSERT_TRUE(m_pty.SendToPort(c.sentBefore));

    std::array<std::uint8_t, 16> buffer{};
    std::uint32_t received = 99;
    const auto start = Clock::now();
    EXPECT_EQ(m_driver->FT_Read(handle, buffer.data(), c.asked, &received), kFtOk);
    const milliseconds elapsed = Since(start);

    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + received), c.sentBefore);
    // A short reply is no error: 3 bytes of 4 come back with kFtOk, but only once the whole
    // time-out has run. With all 4 there the read has nothing to wait for.
    if (c.waitsForTimeout) {
        EXPECT_GE(elapsed, kReadTimeout);
        EXPECT_LT(elapsed, kReadTimeout + kLateness);
    } else {
        EXPECT_LT(elapsed, kReadTimeout) << "returned only at the time-out";
    }
}

INSTANTIATE_TEST_SUITE_P(
    LinuxTtyDriver, ReadTiming,
    ::testing::Values(TimedReadCase{"SilentDevice", {}, 6, true},
                      TimedReadCase{"ReplyOneByteShort", {'J', 'D', 0x00}, 4, true},
                      TimedReadCase{"FullReply", {'J', 'D', 0x00, 0x17}, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxTtyDriverOnPty, ReplyInTwoBurstsArrivesInOneRead) {
    const FtHandle handle = OpenPort();
    std::thread device([this] {
        m_pty.SendToPort({'J', 'D'});
        std::this_thread::sleep_for(milliseconds{80});  // the gap between the bursts under test
        m_pty.SendToPort({0x00, 0x17});
    });
    std::array<std::uint8_t, 4> buffer{};
    std::uint32_t received = 0;
    const auto start = Clock::now();
    // The first two bytes must not end the read: it asks for 4 and has to keep waiting through the
    // 80 ms gap.
    const FtStatus status = m_driver->FT_Read(handle, buffer.data(), 4, &received);
    const milliseconds elapsed = Since(start);
    device.join();

    EXPECT_EQ(status, kFtOk);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + received), (Bytes{'J', 'D', 0x00, 0x17}));
    EXPECT_LT(elapsed, kReadTimeout) << "waited for the time-out after the last piece";
}

// The wait that lets a burst gather is for bytes still to come: a read woken by the last piece
// of its reply returns with it at once.
TEST_F(LinuxTtyDriverOnPty, LastPieceOfAReplyIsTakenAtOnce) {
    const FtHandle handle = OpenPort();
    ASSERT_EQ(m_driver->FT_SetBaudRate(handle, kLinkBitsPerSecond), kFtOk);
    // 25 bytes take 2 ms on the wire at the link's rate: a read that let them gather once they
    // had come would return no sooner than that.
    const Bytes first{0x11};
    const Bytes last(25, 0x55);
    // A byte is ten bits on the wire with its start and stop bits, so 80 us at 125,000 bits per
    // second, and 25 of them take 2,000 us.
    constexpr std::chrono::microseconds kWireTimeOfLast{2000};
    auto quickest = Clock::duration::max();
    for (int attempt = 0; attempt < 5; ++attempt) {  // the quickest of a few, on a busy machine
        Clock::time_point sent;
        std::thread device([&] {
            m_pty.SendToPort(first);
            std::this_thread::sleep_for(milliseconds{20});  // the reply's pause under test
            sent = Clock::now();
            m_pty.SendToPort(last);
        });
        // 1 + 25 bytes: the read can be complete only when the second burst has come.
        std::array<std::uint8_t, 26> buffer{};
        std::uint32_t received = 0;
        const FtStatus status = m_driver->FT_Read(handle, buffer.data(), 26, &received);
        // Taken before the join, so the time the thread needs to end is not measured.
        const auto returned = Clock::now();
        // The join comes before the ASSERTs because they may leave the function, and destroying a
        // thread that is still joinable ends the program. It also makes `sent`, written by that
        // thread, ready to be read here.
        device.join();
        ASSERT_EQ(status, kFtOk);
        ASSERT_EQ(received, 26u);
        quickest = std::min(quickest, returned - sent);
    }
    EXPECT_LT(quickest, kWireTimeOfLast) << "waited after the whole reply had come";
}

TEST_F(LinuxTtyDriverOnPty, ReadNeverStoresMoreThanAsked) {
    const FtHandle handle = OpenPort();
    const Bytes sent{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(m_pty.SendToPort(sent));

    constexpr std::uint8_t kUntouched = 0xAA;
    std::array<std::uint8_t, 16> buffer{};
    // The fill value does not occur among the bytes sent, so any store past the fourth byte shows.
    buffer.fill(kUntouched);
    std::uint32_t received = 0;
    ASSERT_EQ(m_driver->FT_Read(handle, buffer.data(), 4, &received), kFtOk);
    EXPECT_EQ(received, 4u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.end()), Bytes(12, kUntouched))
        << "bytes stored past the count asked";

    // The six bytes the first read left behind must still be there, in order: 4 + 6 makes up the
    // 10 sent.
    ASSERT_EQ(m_driver->FT_Read(handle, buffer.data(), 6, &received), kFtOk);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + received), (Bytes{5, 6, 7, 8, 9, 10}));
}

struct VanishCase {
    const char* name;
    milliseconds closeAfter;  // from the start of the read; negative = before it
};

void PrintTo(const VanishCase& c, std::ostream* os) {
    *os << c.name;
}

class PortVanishing : public LinuxTtyDriverOnPty,
                      public ::testing::WithParamInterface<VanishCase> {};

TEST_P(PortVanishing, IsADriverFailureWithinTheTimeout) {
    const FtHandle handle = OpenPort();
    // In this case the device side is closed before the thread starts, so the read is sure to
    // begin on a port that has gone; the thread then does nothing.
    if (GetParam().closeAfter < milliseconds::zero()) {
        m_pty.CloseMaster();
    }
    std::thread unplug([this] {
        if (GetParam().closeAfter >= milliseconds::zero()) {
            // The moment of the unplug within the read is what is tested.
            std::this_thread::sleep_for(GetParam().closeAfter);
            m_pty.CloseMaster();
        }
    });
    std::array<std::uint8_t, 8> buffer{};
    std::uint32_t received = 0;
    const auto start = Clock::now();
    const FtStatus status = m_driver->FT_Read(handle, buffer.data(), 8, &received);
    const milliseconds elapsed = Since(start);
    unplug.join();

    EXPECT_NE(status, kFtOk);
    EXPECT_NE(status, kFtIoError) << "the receive loop would take this read as good";
    // With the close at 50 ms the read is already waiting, so it has to be woken by the loss of
    // the port and not by its own time limit.
    EXPECT_LT(elapsed, kReadTimeout) << "waited out the time-out on a port that had gone";

    const std::array<std::uint8_t, 2> command{'G', 'I'};
    std::uint32_t written = 0;
    // The loss is lasting: a write on the same handle fails as well, although the handle was never
    // closed.
    EXPECT_NE(m_driver->FT_Write(handle, command.data(), 2, &written), kFtOk);
}

INSTANTIATE_TEST_SUITE_P(LinuxTtyDriver, PortVanishing,
                         ::testing::Values(VanishCase{"BeforeTheRead", milliseconds{-1}},
                                           VanishCase{"DuringTheRead", milliseconds{50}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Opening and handles.

TEST_F(LinuxTtyDriverOnPty, SecondOpenOfATakenPortIsRefusedUntilItIsClosed) {
    const FtHandle first = OpenPort();
    // A second driver object, so that refusal is tested between drivers as well as within one.
    const auto otherDriver = MakeDriver(LinuxTtyDriver::kSysfsRoot);
    FtHandle second = 0;
    EXPECT_NE(m_driver->FT_OpenEx(kDescription, kFtOpenByDescription, &second), kFtOk);
    EXPECT_NE(otherDriver->FT_OpenEx(kDescription, kFtOpenByDescription, &second), kFtOk);
    // Both refused opens were given this variable, so one check covers them.
    EXPECT_EQ(second, 0u) << "a refused open stored a handle";

    EXPECT_EQ(m_driver->FT_Close(first), kFtOk);
    // The other driver does the reopening, which shows that the close released the port itself and
    // not just the first driver's handle.
    EXPECT_EQ(otherDriver->FT_OpenEx(kDescription, kFtOpenByDescription, &second), kFtOk)
        << "the port stayed taken after FT_Close";
}

// True while some open of `path` holds it in exclusive mode (TIOCEXCL). Root may open an
// exclusive port and ask; anyone else is refused with EBUSY, which says the same.
bool PortIsExclusive(const std::string& path) {
    // O_NOCTTY keeps the port from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Any other error, such as a missing path, counts as not exclusive. errno is read at once,
        // before another call can change it.
        return errno == EBUSY;
    }
    int exclusive = 0;
    const bool asked = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    return asked && exclusive != 0;
}

TEST_F(LinuxTtyDriverOnPty, RefusedOpensLeaveTheHoldersPortExclusive) {
    const FtHandle first = OpenPort();
    // The starting point for the loop: without it, a port that was never exclusive would be blamed
    // on the refused opens.
    ASSERT_TRUE(PortIsExclusive(m_pty.portPath()));
    // A second opener in this process and one with a driver of its own.
    const auto otherDriver = MakeDriver(LinuxTtyDriver::kSysfsRoot);
    for (LinuxTtyDriver* opener : {m_driver.get(), otherDriver.get()}) {
        FtHandle refused = 0;
        EXPECT_NE(opener->FT_OpenEx(kDescription, kFtOpenByDescription, &refused), kFtOk);
        EXPECT_TRUE(PortIsExclusive(m_pty.portPath()))
            << "a refused open cleared the holder's exclusive mode";
    }
    // The holder's own link still works.
    ASSERT_TRUE(m_pty.SendToPort({0x4A}));
    std::array<std::uint8_t, 1> byte{};
    std::uint32_t received = 0;
    EXPECT_EQ(m_driver->FT_Read(first, byte.data(), 1, &received), kFtOk);
    EXPECT_EQ(received, 1u);

    EXPECT_EQ(m_driver->FT_Close(first), kFtOk);
    EXPECT_FALSE(PortIsExclusive(m_pty.portPath())) << "FT_Close left the port exclusive";
}

TEST_F(LinuxTtyDriverOnPty, OpenFailsWithoutAUsablePort) {
    const std::filesystem::path notATty =
        std::filesystem::temp_directory_path() / ("korvo-not-a-tty-" + std::to_string(getpid()));
    // The temporary stream is destroyed at the end of this statement, so the text is written and
    // the file closed before a driver tries it.
    std::ofstream(notATty) << "plain file";
    struct Case {
        const char* name;
        std::string description;
        std::string path;
        std::uint32_t flags;
    };
    // Each row has one thing wrong and the rest usable, so the refusal can be traced to it. The
    // first row asks for a description that the finder below does not hold, since the finder is
    // filled under kDescription each time.
    const Case cases[] = {
        {"UnknownDescription", std::string(kAdapterDescriptions[1]), m_pty.portPath(),
         kFtOpenByDescription},
        {"OtherFlags", kDescription, m_pty.portPath(), 1},
        {"PathMissing", kDescription, "/dev/korvo-no-such-port", kFtOpenByDescription},
        {"NotATerminal", kDescription, notATty.string(), kFtOpenByDescription},
    };
    for (const Case& c : cases) {
        LinuxTtyDriver driver(std::make_unique<FixedPortFinder>(
            std::map<std::string, std::string, std::less<>>{{kDescription, c.path}}));
        // Not zero, so that a failed open which clears the handle is caught too.
        constexpr FtHandle kUntouched = 0x5A5A;
        FtHandle handle = kUntouched;
        EXPECT_NE(driver.FT_OpenEx(c.description.c_str(), c.flags, &handle), kFtOk) << c.name;
        EXPECT_EQ(handle, kUntouched) << c.name;
    }
    std::filesystem::remove(notATty);
}

TEST_F(LinuxTtyDriverOnPty, EveryCallRefusesHandleZeroAndClosedOrUnknownHandles) {
    const FtHandle closed = OpenPort();
    ASSERT_EQ(m_driver->FT_Close(closed), kFtOk);
    // The new handle must also differ from `closed`: if the number were used again, the calls
    // below on the closed handle would succeed.
    const FtHandle open = OpenPort();  // a live port must not answer for the others

    std::array<std::uint8_t, 4> buffer{};
    std::uint32_t count = 7;
    using Call = std::function<FtStatus(FtHandle)>;
    // The lambdas fix every argument but the handle, which gives calls with different parameters
    // one signature and lets a single loop try them all.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"FT_SetBaudRate", [&](FtHandle h) { return m_driver->FT_SetBaudRate(h, 125000); }},
        {"FT_SetFlowControl", [&](FtHandle h) { return m_driver->FT_SetFlowControl(h, 0, 0, 0); }},
        {"FT_SetLatencyTimer", [&](FtHandle h) { return m_driver->FT_SetLatencyTimer(h, 2); }},
        {"FT_SetUSBParameters",
         [&](FtHandle h) { return m_driver->FT_SetUSBParameters(h, 4096, 0); }},
        {"FT_SetDataCharacteristics",
         [&](FtHandle h) { return m_driver->FT_SetDataCharacteristics(h, 8, 0, 0); }},
        {"FT_SetChars", [&](FtHandle h) { return m_driver->FT_SetChars(h, 0, 0, 0, 0); }},
        {"FT_SetTimeouts", [&](FtHandle h) { return m_driver->FT_SetTimeouts(h, 250, 0); }},
        {"FT_Purge", [&](FtHandle h) { return m_driver->FT_Purge(h, kFtPurgeRxTx); }},
        {"FT_Write", [&](FtHandle h) { return m_driver->FT_Write(h, buffer.data(), 4, &count); }},
        {"FT_Read", [&](FtHandle h) { return m_driver->FT_Read(h, buffer.data(), 4, &count); }},
        {"FT_Close", [&](FtHandle h) { return m_driver->FT_Close(h); }},
    };
    for (const FtHandle handle : {FtHandle{0}, closed, FtHandle{open + 100}}) {
        for (const auto& [name, call] : calls) {
            // Set again for each call, because a read or write that wrongly stored a count would
            // otherwise spoil the checks after it.
            count = 7;
            EXPECT_EQ(call(handle), kFtNoHandleStatus) << name << " on handle " << handle;
            EXPECT_EQ(count, 7u) << name << " on handle " << handle << " reported a count";
        }
    }
    EXPECT_EQ(m_driver->FT_Close(open), kFtOk) << "a refused call closed the open port";
}

// --- Line settings.

TEST_F(LinuxTtyDriverOnPty, SetUpLeavesTheLineAt125000BitsRaw8N1WithoutFlowControl) {
    // Opened before the driver takes the port, so the test can read the line's settings.
    const int observer = ::open(m_pty.portPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(observer, 0);
    const FtHandle handle = OpenPort();

    EXPECT_EQ(m_driver->FT_SetBaudRate(handle, kLinkBitsPerSecond), kFtOk);
    EXPECT_EQ(m_driver->FT_SetFlowControl(handle, kFtFlowNone, 0, 0), kFtOk);
    EXPECT_EQ(m_driver->FT_SetLatencyTimer(handle, kLatencyTimerMs), kFtOk);
    EXPECT_EQ(m_driver->FT_SetUSBParameters(handle, kUsbInTransferBytes, kUsbOutTransferBytes),
              kFtOk);
    EXPECT_EQ(m_driver->FT_SetDataCharacteristics(handle, kDataBits, kOneStopBit, kNoParity),
              kFtOk);
    EXPECT_EQ(m_driver->FT_SetChars(handle, 0, 0, 0, 0), kFtOk);
    EXPECT_EQ(m_driver->FT_SetTimeouts(handle, kReadTimeoutMs, 0), kFtOk);

    // Read once after the whole sequence, while the driver still holds the port, so a setting that
    // a later call overwrote shows up here.
    const auto line = test::ReadLineSettings(observer);
    ::close(observer);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->inputRate, kLinkBitsPerSecond);
    EXPECT_EQ(line->outputRate, kLinkBitsPerSecond) << "a later set-up call lost the rate";
    // There is no B-constant for 125,000, so the rate can only be set as a number.
    EXPECT_TRUE(line->otherRate);
    EXPECT_TRUE(line->eightNoneOne);
    EXPECT_TRUE(line->receiverOn);
    EXPECT_FALSE(line->hardwareFlow);
    EXPECT_FALSE(line->softwareFlow);
    EXPECT_FALSE(line->inputTranslation);
    EXPECT_FALSE(line->outputProcessing);
    EXPECT_FALSE(line->lineEditing);
}

TEST_F(LinuxTtyDriverOnPty, RefusesSettingsItCannotGive) {
    const FtHandle handle = OpenPort();
    EXPECT_NE(m_driver->FT_SetBaudRate(handle, 0), kFtOk) << "rate 0";
    EXPECT_NE(m_driver->FT_SetFlowControl(handle, 0x0100, 0, 0), kFtOk) << "RTS/CTS";
    EXPECT_NE(m_driver->FT_SetFlowControl(handle, 0x0400, 0x11, 0x13), kFtOk) << "XON/XOFF";
    // In this and the next two calls one value is off and the others match the 8N1 set-up, so each
    // shows that its own parameter is checked.
    EXPECT_NE(m_driver->FT_SetDataCharacteristics(handle, 7, 0, 0), kFtOk) << "7 data bits";
    EXPECT_NE(m_driver->FT_SetDataCharacteristics(handle, 8, 2, 0), kFtOk) << "2 stop bits";
    EXPECT_NE(m_driver->FT_SetDataCharacteristics(handle, 8, 0, 2), kFtOk) << "even parity";
}

struct LatencyCase {
    const char* name;
    bool attributePresent;
};

void PrintTo(const LatencyCase& c, std::ostream* os) {
    *os << c.name;
}

class LatencyTimer : public LinuxTtyDriverOnPty,
                     public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(LatencyTimer, IsWrittenWhereThePortHasOneAndNeverFailsTheSetUp) {
    struct stat info {};
    // The terminal's device number leads to its sysfs entry: number 136:3 would give
    // dev/char/136:3/device/latency_timer below the root.
    ASSERT_EQ(stat(m_pty.portPath().c_str(), &info), 0);
    const std::filesystem::path sysfs =
        std::filesystem::temp_directory_path() / ("korvo-sysfs-" + std::to_string(getpid()));
    const std::filesystem::path device =
        sysfs / "dev" / "char" /
        (std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev))) /
        "device";
    const std::filesystem::path attribute = device / "latency_timer";
    // Made in both cases, so that the second one lacks the attribute alone and not the folder
    // around it.
    std::filesystem::create_directories(device);
    if (GetParam().attributePresent) {
        std::ofstream(attribute) << "16\n";
    }
    // The driver from SetUp looks in the real sysfs, so it has to be replaced before the port is
    // opened.
    m_driver = MakeDriver(sysfs);
    const FtHandle handle = OpenPort();

    EXPECT_EQ(m_driver->FT_SetLatencyTimer(handle, 2), kFtOk);
    if (GetParam().attributePresent) {
        std::string value;
        // Reading with >> stops at white space, so it makes no difference whether the driver ends
        // the number with a newline. The file held 16 before, so a 2 can only come from the call.
        std::ifstream(attribute) >> value;
        EXPECT_EQ(value, "2");
    } else {
        EXPECT_FALSE(std::filesystem::exists(attribute)) << "created an attribute";
    }
    std::filesystem::remove_all(sysfs);
}

INSTANTIATE_TEST_SUITE_P(LinuxTtyDriver, LatencyTimer,
                         ::testing::Values(LatencyCase{"AttributePresent", true},
                                           LatencyCase{"AttributeMissing", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Purge and write.

TEST_F(LinuxTtyDriverOnPty, PurgeDiscardsWhatIsPendingAndTheLinkGoesOn) {
    const FtHandle handle = OpenPort();
    ASSERT_TRUE(m_pty.SendToPort({'s', 't', 'a', 'l', 'e'}));
    // The stale bytes have reached the port once the first of them is read: the other four,
    // sent with it in one write, are pending.
    std::array<std::uint8_t, 1> buffer{};
    std::uint32_t received = 0;
    ASSERT_EQ(m_driver->FT_Read(handle, buffer.data(), 1, &received), kFtOk);
    ASSERT_EQ(Bytes(buffer.begin(), buffer.begin() + received), Bytes{'s'});
    EXPECT_EQ(m_driver->FT_Purge(handle, kFtPurgeRxTx), kFtOk);
    // Sent only after the purge, which would otherwise discard it as well. Had the purge left
    // anything, the next read would return 't' instead of 'Z'.
    ASSERT_TRUE(m_pty.SendToPort({'Z'}));

    EXPECT_EQ(m_driver->FT_Read(handle, buffer.data(), 1, &received), kFtOk);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + received), Bytes{'Z'});
}

TEST_F(LinuxTtyDriverOnPty, WriteDeliversEveryByteInOrder) {
    const FtHandle handle = OpenPort();
    std::array<std::uint8_t, kBlockBytes> block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        // 7 is odd, so the values run through all 256 before they repeat (3, 10, 17 and so on,
        // with index 37 wrapping to 6), and a lost or swapped byte breaks the pattern.
        block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    std::uint32_t written = 0;
    EXPECT_EQ(m_driver->FT_Write(handle, block.data(), block.size(), &written), kFtOk);
    EXPECT_EQ(written, block.size());
    // One byte more than was written is asked for, so that a surplus byte would show in the
    // comparison.
    EXPECT_EQ(m_pty.TakeFromPort(block.size() + 1, milliseconds{500}),
              Bytes(block.begin(), block.end()));
}

TEST_F(LinuxTtyDriverOnPty, WriteThatCannotProgressFailsInsteadOfHanging) {
    const FtHandle handle = OpenPort();
    constexpr std::uint32_t kWriteStallMs = 300;
    // The last argument limits how long a write may stall; OpenPort passed 0 for it, so it is set
    // here.
    ASSERT_EQ(m_driver->FT_SetTimeouts(handle, kReadTimeoutMs, kWriteStallMs), kFtOk);
    const Bytes flood(1 << 20, 0x55);  // far more than the pseudo-terminal holds; nobody reads
    std::uint32_t written = 0;
    const auto start = Clock::now();
    EXPECT_NE(m_driver->FT_Write(handle, flood.data(), flood.size(), &written), kFtOk);
    // The flood is 1,048,576 bytes. Some of it may be taken before the port fills up, so the count
    // need not be 0, but it must stay below the total.
    EXPECT_LT(written, flood.size());
    // The pseudo-terminal may still take a few bytes late, each restarting the stall limit.
    EXPECT_LT(Since(start), 4 * milliseconds{kWriteStallMs}) << "kept waiting on a full port";
}

}  // namespace
}  // namespace korvo
