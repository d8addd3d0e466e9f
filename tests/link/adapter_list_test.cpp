// Listing adapters and opening the one chosen, on the emulated board and on two boards behind
// the fallback driver; and the link opened to a target instead of by description.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/emulated_board.h"
#include "fake_window.h"
#include "link/adapter_list.h"
#include "link/fallback_driver.h"
#include "link/serial_link.h"
#include "state/updater_state.h"

namespace korvo::testing {
namespace {

// Lists and opens adapters through ListAdapters, the driver calls and SerialLink, with
// EmulatedBoard as the device and its transcript as the record of what was asked of it. At driver
// level FT_CreateDeviceInfoList takes a list first, and FT_GetDeviceInfoDetail then reads entries
// of it by index. ListAdapters turns these entries into texts and drops other products; its serial
// number or place text can go back in as the target to open. FallbackDriver offers two boards as
// one driver and makes the second when the first has no fitting adapter.
constexpr const char* kFendral = "Fendral Serial Link";
constexpr const char* kGeneric = "FT232R USB UART";

// The texts of an AdapterInfo in a form that can be compared and printed. openElsewhere is not
// carried over and has its own check in BoardListingOpen.
struct Shown {
    std::string serialNumber;
    std::string description;
    std::string place;

    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.serialNumber << " / " << s.description << " / " << s.place;
}

// Keeps the order of the list, so comparing the result with an expected vector tests the order
// too.
std::vector<Shown> Show(const AdapterList& list) {
    std::vector<Shown> shown;
    for (const AdapterInfo& a : list.adapters) {
        shown.push_back({a.serialNumber, a.description, a.place});
    }
    return shown;
}

// --- The emulated board.

struct BoardListingCase {
    const char* name;
    // A board may answer to several descriptions; the listing shows the first.
    std::vector<std::string> descriptions;
    std::string serialNumber;
    // Shown as hexadecimal with upper-case digits and no padding: 0x2A becomes 0x2A and 0 becomes
    // 0x0.
    std::uint32_t locationId;
    bool unplugged;
    std::vector<Shown> expected;
};

void PrintTo(const BoardListingCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardListing : public ::testing::TestWithParam<BoardListingCase> {};

TEST_P(BoardListing, ShowsTheBoardWithItsSerialNumberDescriptionAndLocation) {
    EmulatedBoard board;
    board.descriptions = GetParam().descriptions;
    board.serialNumber = GetParam().serialNumber;
    board.locationId = GetParam().locationId;
    if (GetParam().unplugged) {
        // The board is set to go at its first driver call, and the purge is there to be that call.
        // Its result does not matter; the board is gone by the time it is listed.
        board.UnplugAtCall(1);
        board.FT_Purge(0, kFtPurgeRxTx);
    }
    const AdapterList list = ListAdapters(board);
    // Finding no adapter is not an error: the status is kFtOk for an absent board and for one of
    // another product, and only the list is empty.
    EXPECT_EQ(list.status, kFtOk);
    EXPECT_EQ(Show(list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    EmulatedBoard, BoardListing,
    ::testing::Values(
        BoardListingCase{
            "Fendral", {kFendral}, "AB12", 0x1011, false, {{"AB12", kFendral, "0x1011"}}},
        BoardListingCase{"GenericFirstDescriptionCounts",
                         {kGeneric, kFendral},
                         "X",
                         0x2A,
                         false,
                         {{"X", kGeneric, "0x2A"}}},
        // A serial number longer than the driver's 15 characters is cut to them.
        BoardListingCase{"LongSerialNumberIsCut",
                         {kFendral},
                         "0123456789ABCDEFGHIJ",
                         0,
                         false,
                         {{"0123456789ABCDE", kFendral, "0x0"}}},
        BoardListingCase{"OtherProductIsLeftOut", {"USB Cable"}, "AB12", 1, false, {}},
        BoardListingCase{"Unplugged", {kFendral}, "AB12", 1, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoardOpenCase {
    const char* name;
    std::uint32_t flag;
    // Text for each of the flags, a location included, which may be hexadecimal or decimal: 4113
    // is 0x1011. It may also be null.
    const char* arg;
    FtStatus status;
};

void PrintTo(const BoardOpenCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardOpen : public ::testing::TestWithParam<BoardOpenCase> {};

TEST_P(BoardOpen, OpensWhenTheArgumentNamesTheBoard) {
    EmulatedBoard board;
    board.serialNumber = "AB12";
    board.locationId = 0x1011;
    FtHandle handle = 0;
    EXPECT_EQ(board.FT_OpenEx(GetParam().arg, GetParam().flag, &handle), GetParam().status);
    EXPECT_EQ(board.isOpen(), GetParam().status == kFtOk);
    // A failed open leaves the handle at the 0 it was given.
    EXPECT_EQ(handle, GetParam().status == kFtOk ? EmulatedBoard::kHandle : 0U);
    // A refused open is recorded as well, so the transcript has one entry in every case.
    ASSERT_EQ(board.transcript().size(), 1U);
    EXPECT_EQ(board.transcript()[0].args, std::vector<std::uint32_t>{GetParam().flag});
}

// The whole text has to match. AB1 does not open AB12, and 0x10zz is refused, not read as 0x10. A
// text that fits the board under one flag does not open it under another.
INSTANTIATE_TEST_SUITE_P(
    EmulatedBoard, BoardOpen,
    ::testing::Values(
        BoardOpenCase{"Description", kFtOpenByDescription, kFendral, kFtOk},
        BoardOpenCase{"SerialNumber", kFtOpenBySerialNumber, "AB12", kFtOk},
        BoardOpenCase{"LocationHex", kFtOpenByLocation, "0x1011", kFtOk},
        BoardOpenCase{"LocationDecimal", kFtOpenByLocation, "4113", kFtOk},
        BoardOpenCase{"OtherSerialNumber", kFtOpenBySerialNumber, "AB1", kFtDeviceNotFound},
        BoardOpenCase{"SerialNumberAsDescription", kFtOpenByDescription, "AB12", kFtDeviceNotFound},
        BoardOpenCase{"DescriptionAsSerialNumber", kFtOpenBySerialNumber, kFendral,
                      kFtDeviceNotFound},
        BoardOpenCase{"OtherLocation", kFtOpenByLocation, "0x1012", kFtDeviceNotFound},
        BoardOpenCase{"LocationNotANumber", kFtOpenByLocation, "0x10zz", kFtDeviceNotFound},
        BoardOpenCase{"NoArgument", kFtOpenBySerialNumber, nullptr, kFtDeviceNotFound},
        BoardOpenCase{"UnknownFlag", 8, "AB12", kFtDeviceNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoardListingOpen, AnOpenBoardIsListedAsOpenUnderItsHandle) {
    EmulatedBoard board;
    FtHandle handle = 0;
    ASSERT_EQ(board.FT_OpenEx(board.serialNumber.c_str(), kFtOpenBySerialNumber, &handle), kFtOk);
    std::uint32_t count = 0;
    // The list has to be taken before an entry can be read. With a count of 1, index 0 is the one
    // valid entry.
    ASSERT_EQ(board.FT_CreateDeviceInfoList(&count), kFtOk);
    ASSERT_EQ(count, 1U);
    std::uint32_t flags = 0;
    FtHandle listed = 0;
    // Fields the caller does not want are passed as null.
    ASSERT_EQ(board.FT_GetDeviceInfoDetail(0, &flags, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           &listed),
              kFtOk);
    EXPECT_EQ(flags, kFtFlagOpened);
    EXPECT_EQ(listed, handle);
    // True although this test holds the handle itself: the listing tells that the board is open,
    // not by whom.
    EXPECT_TRUE(ListAdapters(board).adapters.at(0).openElsewhere);
    // Index 1 equals the count, so it is the first one past the end.
    EXPECT_EQ(board.FT_GetDeviceInfoDetail(1, &flags, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr),
              kFtDeviceNotFound);
}

// --- The link opened to a target.

struct TargetCase {
    const char* name;
    LinkTarget target;
    bool opens;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkToTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(LinkToTarget, OpensOnlyTheTargetAndSetsItUpAsAnyLink) {
    EmulatedBoard board;
    board.serialNumber = "AB12";
    board.locationId = 0x1011;
    auto state = std::make_unique<UpdaterState>();
    FakeWindow window;
    // state, board and window are declared before the link that works on them, so they outlive it.
    SerialLink link(*state, board, window);
    // The target has to be set before OpenLink, which picks its open flag and text from it.
    link.SetTarget(GetParam().target);
    link.OpenLink();

    const auto& calls = board.transcript();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].call, DriverCall::OpenEx);
    EXPECT_EQ(calls[0].description, GetParam().target.value);
    EXPECT_EQ(calls[0].args, std::vector<std::uint32_t>{GetParam().target.OpenFlag()});
    if (!GetParam().opens) {
        // A target that cannot be opened leaves a failed status and handle 0, and none of the
        // set-up calls is made.
        EXPECT_FALSE(state->LinkStatus.ok());
        EXPECT_EQ(state->LinkHandle, 0U);
        EXPECT_EQ(calls.size(), 1U) << "no open by description after a target that is not there";
        return;
    }
    EXPECT_TRUE(state->LinkStatus.ok());
    EXPECT_EQ(state->LinkHandle, EmulatedBoard::kHandle);
    std::vector<DriverCall> kinds;
    for (const auto& record : calls) {
        kinds.push_back(record.call);
    }
    // Comparing the whole sequence fixes the order as well: the settings come after the open and
    // before the first read, and an added, dropped or moved call fails here.
    EXPECT_EQ(kinds, (std::vector<DriverCall>{
                         DriverCall::OpenEx, DriverCall::SetBaudRate, DriverCall::SetFlowControl,
                         DriverCall::SetLatencyTimer, DriverCall::SetUSBParameters,
                         DriverCall::SetDataCharacteristics, DriverCall::SetChars,
                         DriverCall::SetTimeouts, DriverCall::Read}));
    link.CloseLink();
    EXPECT_FALSE(board.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    EmulatedBoard, LinkToTarget,
    ::testing::Values(
        TargetCase{"SerialNumber", {LinkTarget::By::SerialNumber, "AB12"}, true},
        TargetCase{"Place", {LinkTarget::By::Place, "0x1011"}, true},
        TargetCase{"AbsentSerialNumber", {LinkTarget::By::SerialNumber, "ZZ"}, false},
        TargetCase{"AbsentPlace", {LinkTarget::By::Place, "0x99"}, false},
        // A description is no serial number: a target never falls back on the
        // search by description.
        TargetCase{"DescriptionGivenAsSerial", {LinkTarget::By::SerialNumber, kFendral}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Two boards behind the fallback driver.

class FallbackListing : public ::testing::Test {
protected:
    FallbackListing() {
        auto firstBoard = std::make_unique<EmulatedBoard>();
        // The raw pointer is taken before the board is moved into the driver, which owns it from
        // then on. It is good for as long as driver lives.
        first = firstBoard.get();
        first->serialNumber = "FIRST";
        first->locationId = 0x11;
        // The driver runs this function when it first needs the second backend, not here. It reads
        // secondDescriptions at that moment, so a test can still change them after the fixture is
        // built. The written return type lets the board be returned as a SerialDriver.
        driver = std::make_unique<FallbackDriver>(
            std::move(firstBoard), [this]() -> std::unique_ptr<SerialDriver> {
                ++secondMade;
                auto board = std::make_unique<EmulatedBoard>();
                board->descriptions = secondDescriptions;
                board->serialNumber = "SECOND";
                board->locationId = 0x22;
                second = board.get();
                return board;
            });
    }

    // The first backend lists nothing, as a tty backend without adapters.
    void UnplugFirst() {
        first->UnplugAtCall(1);
        first->FT_Purge(0, kFtPurgeRxTx);
    }

    EmulatedBoard* first = nullptr;
    // Stays null until the driver makes the second board, so tests check it before use.
    EmulatedBoard* second = nullptr;
    std::vector<std::string> secondDescriptions{kGeneric};
    int secondMade = 0;
    std::unique_ptr<FallbackDriver> driver;
};

TEST_F(FallbackListing, TheFirstBackendsAdaptersAreListedAndTheSecondIsNotMade) {
    EXPECT_EQ(Show(ListAdapters(*driver)), (std::vector<Shown>{{"FIRST", kFendral, "0x11"}}));
    EXPECT_EQ(secondMade, 0);
}

TEST_F(FallbackListing, WhenTheFirstListsNothingTheSecondsAdaptersAreListedAndOpened) {
    UnplugFirst();
    EXPECT_EQ(Show(ListAdapters(*driver)), (std::vector<Shown>{{"SECOND", kGeneric, "0x22"}}));
    EXPECT_EQ(secondMade, 1);

    FtHandle handle = 0;
    ASSERT_EQ(driver->FT_OpenEx("SECOND", kFtOpenBySerialNumber, &handle), kFtOk);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isOpen());
    // The listing reports the handle as this driver numbers it.
    std::uint32_t count = 0;
    ASSERT_EQ(driver->FT_CreateDeviceInfoList(&count), kFtOk);
    FtHandle listed = 0;
    ASSERT_EQ(driver->FT_GetDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, &listed),
              kFtOk);
    // Both boards hand out EmulatedBoard::kHandle, so a board's own number would not tell the
    // driver which backend is meant.
    EXPECT_EQ(listed, handle);
    EXPECT_EQ(driver->FT_Close(handle), kFtOk);
}

TEST_F(FallbackListing, OtherDevicesOnTheFirstBackendDoNotHideTheSecondsAdapters) {
    first->descriptions = {"USB Serial Cable"};
    // The first board is still plugged in and lists one device. What counts is whether a fitting
    // adapter is among the devices, not whether there are any.
    EXPECT_EQ(Show(ListAdapters(*driver)), (std::vector<Shown>{{"SECOND", kGeneric, "0x22"}}));
}

TEST_F(FallbackListing, WhenNeitherHasAnAdapterTheFirstsListStands) {
    first->descriptions = {"USB Serial Cable"};
    secondDescriptions = {"Another Cable"};
    const AdapterList list = ListAdapters(*driver);
    EXPECT_EQ(list.status, kFtOk);
    EXPECT_TRUE(list.adapters.empty());
    std::array<char, kFtDescriptionBytes> description{};
    // ListAdapters has dropped the cable, but the driver's own list still holds it at index 0, and
    // it is the first backend's entry, not Another Cable from the second.
    ASSERT_EQ(driver->FT_GetDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             description.data(), nullptr),
              kFtOk);
    EXPECT_STREQ(description.data(), "USB Serial Cable");
}

TEST_F(FallbackListing, AnOpenBySerialNumberTriesTheSecondWhenTheFirstLacksIt) {
    FtHandle handle = 0;
    // No list is taken beforehand: an open that the first board refuses is enough to have the
    // second one made and tried.
    ASSERT_EQ(driver->FT_OpenEx("SECOND", kFtOpenBySerialNumber, &handle), kFtOk);
    EXPECT_FALSE(first->isOpen());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isOpen());
    // Neither board has this serial number, so the driver reports that the device was not found
    // once both are ruled out.
    EXPECT_EQ(driver->FT_OpenEx("THIRD", kFtOpenBySerialNumber, &handle), kFtDeviceNotFound);
}

TEST_F(FallbackListing, EntriesAreNotReadBeforeAListIsTaken) {
    // Index 0 would be valid after FT_CreateDeviceInfoList; without that call there are no
    // entries, though a board is plugged in. GetDevicePlace keeps to the same rule.
    EXPECT_EQ(driver->FT_GetDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr),
              kFtDeviceNotFound);
    std::string place;
    EXPECT_EQ(driver->GetDevicePlace(0, &place, nullptr), kFtDeviceNotFound);
}

}  // namespace
}  // namespace korvo::testing
