// Listing and choosing adapters through the D2XX backend: the stand-in with two adapters, each
// with a board of its own, and a stand-in that lacks the listing calls, where only the open by
// description is left.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flash_through_backend.h"
#include "link/adapter_list.h"
#include "link/d2xx/d2xx_driver.h"
#include "standin_library.h"

namespace korvo::testing {
namespace {

// Gives KORVO001 at 0x1011 and KORVO002 at 0x1021, both with the default description.
constexpr const char* kTwoAdapters = "devices=2";

// What ListAdapters shows of one adapter.
struct Shown {
    std::string serialNumber;
    std::string description;
    // The location id as text, for instance "0x1011".
    std::string place;
    bool openElsewhere = false;

    // Compares all four members, which lets whole vectors of Shown be compared in one check.
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.serialNumber << " / " << s.description << " / " << s.place
        << (s.openElsewhere ? " (open)" : "");
}

// Keeps the fields that the cases spell out. The alias is the same for each adapter here, so it is
// checked on the way and left out of Shown.
std::vector<Shown> Show(const AdapterList& list) {
    std::vector<Shown> shown;
    for (const AdapterInfo& a : list.adapters) {
        EXPECT_EQ(a.placeAlias, "") << "a location id has no other name";
        shown.push_back({a.serialNumber, a.description, a.place, a.openElsewhere});
    }
    return shown;
}

struct ListingCase {
    const char* name;
    // Passed to Configure as it is; an empty string gives one adapter without faults.
    const char* faults;
    std::vector<Shown> expected;
};

void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << c.name;
}

class D2xxListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(D2xxListing, ListsEveryAdapterWithOneOfTheDescriptionsAndItsPlace) {
    StandInLibrary standIn;
    ASSERT_TRUE(standIn.loaded());
    ASSERT_TRUE(standIn.Configure(GetParam().faults));
    auto driver = D2xxDriver::Load(KORVO_D2XX_STANDIN);
    // Without the listing calls ListAdapters would report kFtNotSupported, and the comparison
    // below would say little about the cause.
    ASSERT_TRUE(driver->canList());
    const AdapterList list = ListAdapters(*driver);
    EXPECT_EQ(list.status, kFtOk);
    EXPECT_EQ(Show(list), GetParam().expected);
}

// A filtered or unreadable entry shortens the list but leaves its status kFtOk. In the last case
// only the first FT_GetDeviceInfoDetail fails, so KORVO001 drops out and KORVO002 is still listed.
INSTANTIATE_TEST_SUITE_P(
    StandIn, D2xxListing,
    ::testing::Values(
        ListingCase{"OneAdapter", "", {{"KORVO001", "Fendral Serial Link", "0x1011", false}}},
        ListingCase{"TwoAdapters",
                    kTwoAdapters,
                    {{"KORVO001", "Fendral Serial Link", "0x1011", false},
                     {"KORVO002", "Fendral Serial Link", "0x1021", false}}},
        ListingCase{"TheGenericDescription",
                    "devices=2,descriptions=FT232R USB UART",
                    {{"KORVO001", "FT232R USB UART", "0x1011", false},
                     {"KORVO002", "FT232R USB UART", "0x1021", false}}},
        ListingCase{"AnotherProductIsLeftOut", "devices=2,descriptions=Some Other Cable", {}},
        ListingCase{"AnEntryThatCannotBeReadIsLeftOut",
                    "devices=2,status=FT_GetDeviceInfoDetail:1:2",
                    {{"KORVO002", "Fendral Serial Link", "0x1021", false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike an entry that cannot be read, a failed count ends the listing: status 4 comes back as
// kFtIoError.
TEST(D2xxListingStatus, AFailedListingCallGivesItsStatus) {
    StandInLibrary standIn;
    ASSERT_TRUE(standIn.Configure("status=FT_CreateDeviceInfoList:*:4"));
    auto driver = D2xxDriver::Load(KORVO_D2XX_STANDIN);
    EXPECT_EQ(ListAdapters(*driver).status, kFtIoError);
}

// Opens of the second of two adapters: each names it its own way, or names nothing attached.
struct ChoiceCase {
    const char* name;
    // Says how `arg` is to be read: as a serial number or as a location.
    std::uint32_t flag;
    const char* arg;
    FtStatus status;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class D2xxChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(D2xxChoice, OpensTheAdapterNamedAndNoOther) {
    StandInLibrary standIn;
    ASSERT_TRUE(standIn.Configure(kTwoAdapters));
    auto driver = D2xxDriver::Load(KORVO_D2XX_STANDIN);
    FtHandle handle = 0;
    ASSERT_EQ(driver->FT_OpenEx(GetParam().arg, GetParam().flag, &handle), GetParam().status);
    // A refused open must leave the handle at 0; there is nothing to close in that case.
    if (GetParam().status != kFtOk) {
        EXPECT_EQ(handle, 0U);
        return;
    }
    // Only the second adapter is open now, and the listing knows it is open under `handle`.
    std::uint32_t count = 0;
    ASSERT_EQ(driver->FT_CreateDeviceInfoList(&count), kFtOk);
    ASSERT_EQ(count, 2U);
    std::vector<FtHandle> openAs(2, kFtOk);
    std::vector<std::uint32_t> flags(2, 0);
    for (std::uint32_t i = 0; i < 2; ++i) {
        // Null is passed for the details this test does not need.
        ASSERT_EQ(driver->FT_GetDeviceInfoDetail(i, &flags[i], nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, &openAs[i]),
                  kFtOk);
    }
    // The library reports its own pointer for an open adapter. The driver has to turn it back into
    // the number it gave the caller, and into 0 for the closed one.
    EXPECT_EQ(openAs, (std::vector<FtHandle>{0, handle}));
    EXPECT_EQ(flags, (std::vector<std::uint32_t>{0, kFtFlagOpened}));
    EXPECT_EQ(driver->FT_Close(handle), kFtOk);
}

// 4129 is 0x1021 in decimal (4096 + 32 + 1), so both spellings open the second adapter. 0x1031 is
// one step past the last adapter, and a path that is no number counts as not found, not as a
// separate error.
INSTANTIATE_TEST_SUITE_P(
    StandIn, D2xxChoice,
    ::testing::Values(
        ChoiceCase{"BySerialNumber", kFtOpenBySerialNumber, "KORVO002", kFtOk},
        ChoiceCase{"ByLocationInHex", kFtOpenByLocation, "0x1021", kFtOk},
        ChoiceCase{"ByLocationInDecimal", kFtOpenByLocation, "4129", kFtOk},
        ChoiceCase{"UnknownSerialNumber", kFtOpenBySerialNumber, "KORVO009", kFtDeviceNotFound},
        ChoiceCase{"UnknownLocation", kFtOpenByLocation, "0x1031", kFtDeviceNotFound},
        ChoiceCase{"LocationNotANumber", kFtOpenByLocation, "/dev/ttyUSB0", kFtDeviceNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(D2xxChosenAdapter, AnUpdateByTargetWritesTheChosenBoardOnlyWhileTheOtherIsOpen) {
    StandInLibrary standIn;
    ASSERT_TRUE(standIn.Configure(kTwoAdapters));
    auto driver = D2xxDriver::Load(KORVO_D2XX_STANDIN);
    // The first adapter is held open, as by another program, the whole time.
    FtHandle held = 0;
    // Opened through the same driver, so its handle table holds two adapters while the update
    // runs.
    ASSERT_EQ(driver->FT_OpenEx("KORVO001", kFtOpenBySerialNumber, &held), kFtOk);
    const PlainImage image = MakePlainImage();
    // A fatal failure inside a helper only leaves that helper; this macro ends the test too,
    // before the flash is compared.
    ASSERT_NO_FATAL_FAILURE(
        FlashThroughBackend(*driver, image, LinkTarget{LinkTarget::By::SerialNumber, "KORVO002"}));
    // Boards are counted from 0, so 1 is KORVO002.
    ExpectUpdatedFlash(standIn.DeviceFlash(1), image);
    const auto untouched = standIn.DeviceFlash(0);
    // Compared with a vector of equal size full of the erased value, so one stray byte on the
    // wrong board fails the test.
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(untouched.size(), kErasedByte));
    // The update closed its own handle; the held one must still be good.
    EXPECT_EQ(driver->FT_Close(held), kFtOk);
}

TEST(D2xxWithoutListing, ListingIsNotSupportedAndOnlyTheOpenByDescriptionWorks) {
    // Has to name the same library as the Load below. Each library file has its own state, so
    // faults set in the other one would not reach this driver.
    StandInLibrary standIn(KORVO_D2XX_STANDIN_WITHOUT_LISTING);
    ASSERT_TRUE(standIn.loaded());
    ASSERT_TRUE(standIn.Configure(kTwoAdapters));
    auto driver = D2xxDriver::Load(KORVO_D2XX_STANDIN_WITHOUT_LISTING);
    ASSERT_TRUE(driver->loaded()) << "the twelve calls of the update are all there";
    EXPECT_FALSE(driver->canList());

    const AdapterList list = ListAdapters(*driver);
    EXPECT_EQ(list.status, kFtNotSupported);
    EXPECT_TRUE(list.adapters.empty());
    std::uint32_t flags = 0;
    // Asked directly, without a count first, the detail call must refuse as well.
    EXPECT_EQ(driver->FT_GetDeviceInfoDetail(0, &flags, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr),
              kFtNotSupported);

    const PlainImage image = MakePlainImage();
    // No target is given, so the open goes by description and takes the first of the two matching
    // boards; hence DeviceFlash(0) below.
    ASSERT_NO_FATAL_FAILURE(FlashThroughBackend(*driver, image));
    ExpectUpdatedFlash(standIn.DeviceFlash(0), image);
}

}  // namespace
}  // namespace korvo::testing
