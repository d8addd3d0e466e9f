// The device check: the status line built from both versions, the lost connection, the image
// that does not load, and the identify exchange that fails between two good purges.
#include "update/device_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app_rig.h"

namespace korvo::testing {
namespace {

using korvo::testing::PrintTo;

// The major is a single character counted up from '0', so values above 9 run on into the
// characters after '9': 10 gives ':' and 15 gives '?'. The minor is written as a number and may
// take two digits.
TEST(VersionText, WritesMajorAsCharacterAndMinorInDecimal) {
    EXPECT_EQ(VersionText(1, 7), "1. 7");
    EXPECT_EQ(VersionText(2, 12), "2. 12");
    EXPECT_EQ(VersionText(0, 0), "0. 0");
    EXPECT_EQ(VersionText(10, 1), ":. 1");
    EXPECT_EQ(VersionText(15, 15), "?. 15");
}

// `setUp` runs before start-up, so a changed answer or image is already in place for both the
// start-up identify and the check's own.
struct StatusCase {
    std::string name;
    std::function<void(AppRig&)> setUp;
    std::string statusLine;
};

class DeviceCheckSucceeds : public ::testing::TestWithParam<StatusCase> {};

TEST_P(DeviceCheckSucceeds, ShowsBothVersionsAndOffersTheFlash) {
    const StatusCase& c = GetParam();
    AppRig app;
    c.setUp(app);
    app.StartAndFind();

    EXPECT_EQ(app.window.statusText, c.statusLine) << app.window.Transcript();
    EXPECT_EQ(app.window.deviceName, "Korvo");
    EXPECT_TRUE(app.window.ShowsOnly({Button::FlashDevice, Button::AbortFlash}));
    EXPECT_FALSE(app.window.progressShown);
    // This holds for the failed identify cases too: a bad answer in the check raises no box and
    // sets no error, and the flash is still offered.
    EXPECT_TRUE(app.window.boxes.empty());
    EXPECT_FALSE(app.state.UpdateError);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, DeviceCheckSucceeds,
    ::testing::Values(StatusCase{"Device17Image18", [](AppRig&) {},
                                 "Firmware: v1. 7  -  Upgrading to: v1. 8"},
                      StatusCase{"VersionOneTwoAnswerShowsItsOwnVersion",
                                 [](AppRig& a) {
                                     // The last byte carries the version, major in the high four
                                     // bits and minor in the low four: 255 is 0xFF, so 15 and 15,
                                     // shown as "?. 15".
                                     a.board.loader().identifyAnswer = {'J', 'D', 3, 255};
                                 },
                                 "Firmware: v?. 15  -  Upgrading to: v1. 8"},
                      StatusCase{"OlderImageIsOfferedToo",
                                 [](AppRig& a) {
                                     // 0x2C splits into 2 and 12, while the image's 0x17 gives 1
                                     // and 7. The line still says "Upgrading to", and both buttons
                                     // are expected as usual.
                                     a.board.loader().identifyAnswer = {'J', 'D', 0, 0x2C};
                                     a.window.imageResource = Scrambled(MakePlainImage(0x17));
                                 },
                                 "Firmware: v2. 12  -  Upgrading to: v1. 7"},
                      StatusCase{"FailedIdentifyKeepsTheVersionFromStartUp",
                                 [](AppRig& a) {
                                     // Start-up's "GI" gets answer 1 and the check's gets answer
                                     // 2. Cutting the second to three bytes drops the version
                                     // byte, so the line can only show what start-up read.
                                     a.board.EditAnswer('G', 2,
                                                        [](auto& answer) { answer.resize(3); });
                                 },
                                 "Firmware: v1. 7  -  Upgrading to: v1. 8"},
                      StatusCase{"AnswerWithoutJdKeepsTheVersionFromStartUp",
                                 [](AppRig& a) {
                                     // Had this answer been accepted, its 0x55 would show as "v5.
                                     // 5"; seeing "v1. 7" proves that it was ignored.
                                     a.board.EditAnswer('G', 2, [](auto& answer) {
                                         answer = {'X', 'D', 0, 0x55};
                                     });
                                 },
                                 "Firmware: v1. 7  -  Upgrading to: v1. 8"}),
    [](const auto& info) { return info.param.name; });

// The parameter picks which of the check's two purges fails: 1 is before the identify exchange, 2
// is after it.
class LostConnection : public ::testing::TestWithParam<int> {};

TEST_P(LostConnection, UnloadsTheWindowThenTellsTheUser) {
    const int failingPurge = GetParam();
    AppRig app;
    app.logic.Start();
    // Taken after start-up, so the exact list below covers the click alone.
    const std::size_t before = app.window.calls.size();
    app.board.FailCall(DriverCall::Purge, failingPurge, 17);
    app.window.Click(Button::FindDevice);

    const std::vector<std::string> expected{"Click FindDevice", "Unload",
                                            "Box Plain [USB Error] \"USB Connection Failure!\""};
    EXPECT_EQ(app.CallsSince(before), expected) << app.window.Transcript();
    EXPECT_TRUE(app.window.violations.empty());
    // Unlike an unsupported image, a lost connection leaves the error flag clear.
    EXPECT_FALSE(app.state.UpdateError);
    EXPECT_FALSE(app.board.isOpen());
    // The count includes start-up's own "GI": 1 means the check sent none, 2 means it had
    // identified the board before the second purge failed.
    EXPECT_EQ(app.CommandsStartingWith("GI").size(), failingPurge == 1 ? 1U : 2U)
        << "no identify after a failed first purge";
}

INSTANTIATE_TEST_SUITE_P(EitherPurge, LostConnection, ::testing::Values(1, 2));

struct ImageCase {
    std::string name;
    std::function<void(AppRig&)> setUp;
};

class UnsupportedImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(UnsupportedImage, ShowsTheBoxWithTheDeviceNameThenReturnsToTheFirstState) {
    AppRig app;
    GetParam().setUp(app);
    app.logic.Start();
    // The name is cleared once the box has closed, so only a check made while the box is open can
    // see it.
    app.window.whileBoxOpen = [&app](const Box&) {
        EXPECT_EQ(app.window.deviceName, "Korvo") << "the name stands while the box is open";
    };
    app.window.Click(Button::FindDevice);

    ASSERT_EQ(app.window.boxes.size(), 1U) << app.window.Transcript();
    EXPECT_EQ(app.window.boxes[0].text, "Device not currently supported for upgrading!");
    EXPECT_EQ(app.window.boxes[0].title, "Device not supported!");
    EXPECT_EQ(app.window.boxes[0].style, MessageStyle::Plain);
    EXPECT_TRUE(app.state.UpdateError);
    EXPECT_TRUE(app.window.ShowsOnly({Button::FindDevice}));
    EXPECT_EQ(app.window.statusText, "");
    EXPECT_EQ(app.window.deviceName, "");
}

INSTANTIATE_TEST_SUITE_P(
    Images, UnsupportedImage,
    ::testing::Values(ImageCase{"Missing", [](AppRig& a) { a.window.imageResource.reset(); }},
                      ImageCase{"OneGroupShort",
                                [](AppRig& a) { a.window.imageResource->resize(524'316); }},
                      ImageCase{"WrongMagic",
                                [](AppRig& a) {
                                    // The plain image is changed and then scrambled again, so the
                                    // resource keeps its full size and differs from a good one
                                    // only in this header byte.
                                    a.image[0] = 'f';
                                    a.window.imageResource = Scrambled(a.image);
                                }},
                      ImageCase{"ByteFourNotZero",
                                [](AppRig& a) {
                                    a.image[4] = 1;
                                    a.window.imageResource = Scrambled(a.image);
                                }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvo::testing
