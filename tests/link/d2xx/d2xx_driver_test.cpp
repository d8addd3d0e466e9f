// The D2XX backend over the stand-in library loaded by name: missing library or call, failed
// opens, statuses passed on, the handle table (pointers above 4 GiB, closes that fail) and reads
// that claim more than they were asked for.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/updater_controller.h"
#include "fake_window.h"
#include "link/d2xx/d2xx_driver.h"
#include "standin_library.h"
#include "state/updater_state.h"
#include "texts/user_texts.h"

namespace korvo::testing {
namespace {

constexpr const char* kFendral = "Fendral Serial Link";
// Seeds the handle before an open that should fail. It is neither 0 nor a small table number, so a
// driver that wrote to the output on failure would show.
constexpr FtHandle kUntouched = 0xDEADBEEF;

// The statuses of the eleven calls other than the open, on `handle`.
std::vector<FtStatus> OtherCalls(SerialDriver& d, FtHandle handle) {
    std::array<std::uint8_t, 4> buffer{'G', 'I', 0, 0};
    std::uint32_t count = 0;
    // A braced list is evaluated from left to right, so the calls run in this order with the close
    // last. A handle that was good on entry is therefore closed on return.
    return {d.FT_SetBaudRate(handle, 125000),
            d.FT_SetFlowControl(handle, kFtFlowNone, 0, 0),
            d.FT_SetLatencyTimer(handle, 2),
            d.FT_SetUSBParameters(handle, 4096, 0),
            d.FT_SetDataCharacteristics(handle, 8, 0, 0),
            d.FT_SetChars(handle, 0, 0, 0, 0),
            d.FT_SetTimeouts(handle, 250, 0),
            d.FT_Purge(handle, kFtPurgeRxTx),
            d.FT_Write(handle, buffer.data(), 2, &count),
            d.FT_Read(handle, buffer.data(), 2, &count),
            d.FT_Close(handle)};
}

// Has one entry per call in OtherCalls. Vectors of different length compare unequal, so a call
// added there needs this 11, the 11 in the high-handle test and the name list in D2xxStatus
// changed with it.
const std::vector<FtStatus> kAllRefused(11, kFtNoHandleStatus);

// The tests set faults and read results through `standIn` and make the calls through `driver`.
// Both reach the same library state, which is why Configure has to come before the calls it is
// meant to affect.
class D2xxOnStandIn : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standIn.loaded()) << KORVO_D2XX_STANDIN; }

    // Configures the stand-in, loads the driver and opens the adapter.
    FtHandle LoadAndOpen(const char* faults) {
        // Configure restarts the call counters, so the open below is occurrence 1 of FT_OpenEx.
        // The checks are EXPECT because gtest's ASSERT macros need a function returning void;
        // after a failed check the helper still runs on.
        EXPECT_TRUE(standIn.Configure(faults)) << faults;
        driver = D2xxDriver::Load(KORVO_D2XX_STANDIN);
        EXPECT_TRUE(driver->loaded());
        FtHandle handle = 0;
        EXPECT_EQ(driver->FT_OpenEx(kFendral, kFtOpenByDescription, &handle), kFtOk);
        EXPECT_NE(handle, 0U);
        return handle;
    }

    // Declared before `driver` so that it is destroyed after it.
    StandInLibrary standIn;
    std::unique_ptr<D2xxDriver> driver;
};

// Start-up over `driver`: the message boxes it showed.
std::vector<std::string> StartUpBoxes(SerialDriver& driver) {
    auto state = std::make_unique<UpdaterState>();
    FakeWindow window;
    UpdaterController logic(*state, window, driver);
    window.SetEventSink(&logic);
    logic.Start();
    // The texts are copied out because the window and its boxes end with this function.
    std::vector<std::string> texts;
    for (const auto& box : window.boxes) {
        texts.push_back(box.text);
    }
    return texts;
}

// Two ways a library can be of no use: the file is not there, or it loads but lacks one of the
// calls. The driver has to look the same to its caller in both cases.
struct UnusableLibrary {
    const char* name;
    const char* path;
};

// gtest finds this by argument-dependent lookup and prints the name in failure messages, not the
// raw bytes of the struct.
void PrintTo(const UnusableLibrary& library, std::ostream* out) {
    *out << library.name;
}

class D2xxUnusableLibrary : public ::testing::TestWithParam<UnusableLibrary> {};

TEST_P(D2xxUnusableLibrary, EveryOpenFailsEveryOtherCallIsRefusedAndStartUpFindsNoLink) {
    auto driver = D2xxDriver::Load(GetParam().path);
    // Load returns an object even when the library cannot be used; loaded() tells the two apart.
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->loaded());

    FtHandle handle = kUntouched;
    EXPECT_NE(driver->FT_OpenEx(kFendral, kFtOpenByDescription, &handle), kFtOk);
    EXPECT_NE(driver->FT_OpenEx("FT232R USB UART", kFtOpenByDescription, &handle), kFtOk);
    EXPECT_EQ(handle, kUntouched);
    // Tries 1 as well as 0, because 1 is a small number such as a successful open could hand out.
    // Refusal must not rest on the zero check alone.
    EXPECT_EQ(OtherCalls(*driver, 0), kAllRefused);
    EXPECT_EQ(OtherCalls(*driver, 1), kAllRefused);

    // The comparison is with the whole list: exactly one box, although more than one description
    // may have been tried.
    EXPECT_EQ(StartUpBoxes(*driver), std::vector<std::string>{std::string(kNoLinkText)});
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, D2xxUnusableLibrary,
    ::testing::Values(UnusableLibrary{"Missing", KORVO_D2XX_STANDIN_FOLDER "/no-such/libftd2xx.so"},
                      UnusableLibrary{"LackingFtPurge", KORVO_D2XX_STANDIN_WITHOUT_PURGE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(D2xxOnStandIn, AnOpenThatFailsHandsOutNoHandleAndStartUpFindsNoLink) {
    // The first fault makes the library answer 3 before any board is asked. With the second, the
    // call reaches the board, which has no description that matches.
    for (const char* faults : {"status=FT_OpenEx:*:3", "descriptions=Some Other Adapter"}) {
        SCOPED_TRACE(faults);
        ASSERT_TRUE(standIn.Configure(faults));
        driver = D2xxDriver::Load(KORVO_D2XX_STANDIN);
        ASSERT_TRUE(driver->loaded());
        FtHandle handle = kUntouched;
        EXPECT_NE(driver->FT_OpenEx(kFendral, kFtOpenByDescription, &handle), kFtOk);
        EXPECT_EQ(handle, kUntouched);
        EXPECT_EQ(OtherCalls(*driver, 1), kAllRefused);
        EXPECT_EQ(StartUpBoxes(*driver), std::vector<std::string>{std::string(kNoLinkText)});
    }
    // Commas separate faults, so the descriptions are joined with '|'. Only open number 1 gets
    // status 3; number 2 finds no chosen status, reaches the board and matches its second
    // description.
    ASSERT_TRUE(
        standIn.Configure("status=FT_OpenEx:1:3,descriptions=Fendral Serial Link|FT232R USB UART"));
    driver = D2xxDriver::Load(KORVO_D2XX_STANDIN);
    EXPECT_EQ(StartUpBoxes(*driver), std::vector<std::string>{})
        << "the second description is tried and opens";
}

struct PassedStatus {
    const char* call;
    // Wider than FtStatus, because the library's status is an unsigned long and has 64 bits on
    // some platforms.
    unsigned long long libraryStatus;
    FtStatus expected;
};

void PrintTo(const PassedStatus& p, std::ostream* out) {
    *out << p.call << " returns " << p.libraryStatus;
}

class D2xxStatus : public D2xxOnStandIn, public ::testing::WithParamInterface<PassedStatus> {};

TEST_P(D2xxStatus, TheLibrarysStatusIsPassedOnUnchangedAndAWideOneStillFails) {
    const PassedStatus p = GetParam();
    if (p.libraryStatus > 0xFFFFFFFFULL && sizeof(unsigned long) < 8) {
        GTEST_SKIP() << "the library's status has 32 bits here";
    }
    const std::string faults =
        std::string("status=") + p.call + ":1:" + std::to_string(p.libraryStatus);
    ASSERT_TRUE(standIn.Configure(faults.c_str()));
    driver = D2xxDriver::Load(KORVO_D2XX_STANDIN);
    ASSERT_TRUE(driver->loaded());

    FtHandle handle = kUntouched;
    const FtStatus openStatus = driver->FT_OpenEx(kFendral, kFtOpenByDescription, &handle);
    // With the open itself failing there is no handle for the other calls, so the case ends here.
    if (std::string(p.call) == "FT_OpenEx") {
        EXPECT_EQ(openStatus, p.expected);
        EXPECT_EQ(handle, kUntouched);
        return;
    }
    ASSERT_EQ(openStatus, kFtOk);
    // Same order as the calls in OtherCalls: entry i here names status i there.
    const std::vector<std::string> names{"FT_SetBaudRate",
                                         "FT_SetFlowControl",
                                         "FT_SetLatencyTimer",
                                         "FT_SetUSBParameters",
                                         "FT_SetDataCharacteristics",
                                         "FT_SetChars",
                                         "FT_SetTimeouts",
                                         "FT_Purge",
                                         "FT_Write",
                                         "FT_Read",
                                         "FT_Close"};
    const std::vector<FtStatus> statuses = OtherCalls(*driver, handle);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Only the call under test may fail. The calls after it must still succeed, which shows
        // that one bad status does not make the driver drop the handle.
        EXPECT_EQ(statuses[i], names[i] == p.call ? p.expected : kFtOk) << names[i];
    }
}

// Values up to 0xFFFFFFFF come back as they are. Cut to 32 bits, 0x100000000 would read as 0, a
// success, and 0x100000004 as an ordinary 4; both are expected as 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Statuses, D2xxStatus,
    ::testing::Values(PassedStatus{"FT_OpenEx", 2, 2}, PassedStatus{"FT_OpenEx", 3, 3},
                      PassedStatus{"FT_SetBaudRate", 7, 7}, PassedStatus{"FT_SetFlowControl", 6, 6},
                      PassedStatus{"FT_SetLatencyTimer", 18, 18},
                      PassedStatus{"FT_SetUSBParameters", 17, 17},
                      PassedStatus{"FT_SetDataCharacteristics", 0x80000000ULL, 0x80000000U},
                      PassedStatus{"FT_SetChars", 0xFFFFFFFFULL, 0xFFFFFFFFU},
                      PassedStatus{"FT_SetTimeouts", 0x100000000ULL, 0xFFFFFFFFU},
                      PassedStatus{"FT_Purge", 0x100000004ULL, 0xFFFFFFFFU},
                      PassedStatus{"FT_Write", 10, 10}, PassedStatus{"FT_Read", 4, 4},
                      PassedStatus{"FT_Read", 1, 1}, PassedStatus{"FT_Close", 4, 4}),
    [](const auto& info) {
        // Drops "FT_" and adds the index, since test names must be unique and FT_OpenEx and
        // FT_Read appear twice: the reads become Read_11 and Read_12.
        return std::string(info.param.call).substr(3) + "_" + std::to_string(info.index);
    });

TEST_F(D2xxOnStandIn, HandlePointersAbove4GiBAreMappedToSmallNumbersAndUsed) {
    const FtHandle first = LoadAndOpen("high-handles");
    const auto pointer = reinterpret_cast<std::uintptr_t>(standIn.LastHandle());
    if (sizeof(void*) < 8) {
        GTEST_SKIP() << "no addresses above 4 GiB";
    }
    ASSERT_GT(pointer, std::uintptr_t{0xFFFFFFFF});
    // The first high pointer is 0x500000000 + 0x10. Its low 32 bits alone would give 16, so the
    // limit of 8 also rules out a handle made by cutting the pointer short.
    EXPECT_LE(first, 8U);
    // This run includes the close, so `first` is a spent number from here on.
    EXPECT_EQ(OtherCalls(*driver, first), std::vector<FtStatus>(11, kFtOk));
    EXPECT_EQ(standIn.ForeignHandleCalls(), 0) << "every call reached the library with the pointer";
    EXPECT_EQ(standIn.CallArgs("FT_SetBaudRate", 1), std::vector<unsigned long>{125000});

    // Closed: the number is refused, and the next open's pointer gets a number of its own.
    EXPECT_EQ(OtherCalls(*driver, first), kAllRefused);
    FtHandle second = 0;
    ASSERT_EQ(driver->FT_OpenEx(kFendral, kFtOpenByDescription, &second), kFtOk);
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(standIn.LastHandle()), pointer);
    EXPECT_NE(second, 0U);
    // If the number were reused at once, a caller still holding the old one would reach the newly
    // opened adapter.
    EXPECT_NE(second, first);
    EXPECT_EQ(driver->FT_SetBaudRate(second, 125000), kFtOk);
    EXPECT_EQ(driver->FT_SetBaudRate(first, 125000), kFtNoHandleStatus);
}

TEST_F(D2xxOnStandIn, TheLibraryReceivesTheSetUpValuesAsGiven) {
    const FtHandle handle = LoadAndOpen("");
    // The statuses are dropped; the arguments recorded by the first board are what is compared
    // below.
    OtherCalls(*driver, handle);
    const std::vector<std::pair<const char*, std::vector<unsigned long>>> expected{
        {"FT_OpenEx", {kFtOpenByDescription}}, {"FT_SetBaudRate", {125000}},
        {"FT_SetFlowControl", {0, 0, 0}},      {"FT_SetLatencyTimer", {2}},
        {"FT_SetUSBParameters", {4096, 0}},    {"FT_SetDataCharacteristics", {8, 0, 0}},
        {"FT_SetChars", {0, 0, 0, 0}},         {"FT_SetTimeouts", {250, 0}},
        {"FT_Purge", {kFtPurgeRxTx}},
    };
    for (const auto& [call, args] : expected) {
        EXPECT_EQ(standIn.CallArgs(call, 1), args) << call;
    }
}

TEST_F(D2xxOnStandIn, AFailedCloseStillForgetsTheHandle) {
    const FtHandle handle = LoadAndOpen("status=FT_Close:1:4");
    EXPECT_EQ(driver->FT_Close(handle), kFtIoError);
    EXPECT_EQ(OtherCalls(*driver, handle), kAllRefused);
    EXPECT_EQ(standIn.ForeignHandleCalls(), 0) << "no call reached the library after the close";
}

TEST_F(D2xxOnStandIn, UnknownHandlesAreRefusedWithoutReachingTheLibrary) {
    const FtHandle handle = LoadAndOpen("");
    EXPECT_EQ(OtherCalls(*driver, 0), kAllRefused);
    EXPECT_EQ(OtherCalls(*driver, handle + 1), kAllRefused);
    EXPECT_EQ(standIn.ForeignHandleCalls(), 0);
    // Starts as true, so that false afterwards must have been written by CallArgs.
    bool found = true;
    // The foreign-handle counter leaves out null pointers, so the first board's transcript is
    // searched as well.
    standIn.CallArgs("FT_SetBaudRate", 1, &found);
    EXPECT_FALSE(found);
}

// A caller that believed a count of 5000 would run far past its buffer. The driver keeps the
// status kFtOk and cuts the count to the 1 byte asked for.
TEST_F(D2xxOnStandIn, AReadNeverReportsMoreBytesThanAskedFor) {
    const FtHandle handle = LoadAndOpen("read-claims=1:5000,read-claims=2:3");
    std::array<std::uint8_t, 4> buffer{};
    std::uint32_t written = 0;
    ASSERT_EQ(driver->FT_Write(handle, buffer.data(), 2, &written), kFtOk);
    // A start value that no correct read of one byte can leave behind.
    std::uint32_t received = 99;
    EXPECT_EQ(driver->FT_Read(handle, buffer.data(), 1, &received), kFtOk);
    EXPECT_EQ(received, 1U) << "the library claimed 5000";
    received = 99;
    EXPECT_EQ(driver->FT_Read(handle, buffer.data(), 1, &received), kFtOk);
    EXPECT_EQ(received, 1U) << "the library claimed 3";
}

}  // namespace
}  // namespace korvo::testing
