// LoadImage: the resource it asks for, the resource lengths it takes, the header tests, and what
// UpdateError, ImageMajor and ImageMinor say after each outcome.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_resource_loader.h"
#include "image/firmware_image.h"
#include "image/image_format.h"
#include "image_test_support.h"

namespace korvo::test {
namespace {

// Version values that no test image carries, to show when a load leaves them alone.
constexpr std::uint8_t kFormerMajor = 9;
// Kept apart from every version the cases below expect of a load that takes one, so 9.3 after a
// load means the version was not written.
constexpr std::uint8_t kFormerMinor = 3;

// Each test gets a fresh state with version 9.3 and UpdateError false. A failing load therefore
// has to raise the flag itself, and a version that the load never wrote can be told from one it
// did.
class LoadImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_state->ImageMajor = kFormerMajor;
        m_state->ImageMinor = kFormerMinor;
        m_state->UpdateError = false;
    }

    std::unique_ptr<UpdaterState> m_state = NewState();
};

TEST_F(LoadImageTest, LoadsTheImageResourceAndTakesItsVersion) {
    const Image image = ImageWithHeader(kHeaderVersion18);
    const std::vector<std::uint8_t> stored = StoredForm(image);
    FakeResourceLoader resources(stored, m_state.get());
    LoadImage(*m_state, resources);

    EXPECT_EQ(resources.Calls(), 1);
    // SetUp cleared the flag, so true here means LoadImage raised it before asking for the
    // resource. It is dropped again on success, so a load that stops early is left marked as
    // failed.
    EXPECT_EQ(resources.UpdateErrorDuringLoad(), true);
    EXPECT_FALSE(m_state->UpdateError);
    EXPECT_EQ(m_state->ImageMajor, 1);
    EXPECT_EQ(m_state->ImageMinor, 8);
    EXPECT_TRUE(SameBytes(m_state->ScrambledImage, stored));
    EXPECT_TRUE(SameBytes(m_state->ImageBuffer, image));
}

TEST_F(LoadImageTest, MissingResourceFails) {
    FakeResourceLoader resources(std::nullopt);
    LoadImage(*m_state, resources);
    EXPECT_EQ(resources.Calls(), 1);
    EXPECT_TRUE(m_state->UpdateError);
    EXPECT_EQ(m_state->ImageMajor, kFormerMajor);
    EXPECT_EQ(m_state->ImageMinor, kFormerMinor);
}

TEST_F(LoadImageTest, AsksForTheResourceIdHeldInTheState) {
    // The stored form is a good one, so the id alone can make this load fail. A LoadImage that
    // asked for a fixed id instead of the state's would succeed and break the test.
    FakeResourceLoader resources(StoredForm(ImageWithHeader(kHeaderVersion18)));
    m_state->ImageResourceId = kImageResourceId + 1;  // the fake serves only id 100
    LoadImage(*m_state, resources);
    EXPECT_TRUE(m_state->UpdateError);
}

TEST_F(LoadImageTest, MemoryExhaustedWhileLoadingFails) {
    FakeResourceLoader resources(StoredForm(ImageWithHeader(kHeaderVersion18)));
    // The resource itself is good, so the failure comes from memory alone. LoadImage must turn it
    // into UpdateError and return: an exception that got out of it would fail the test.
    resources.RunOutOfMemory();
    LoadImage(*m_state, resources);
    EXPECT_TRUE(m_state->UpdateError);
}

struct LengthCase {
    std::string name;
    std::ptrdiff_t bytesPastStoredForm;  // negative: shorter than the stored form
    bool loads;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failure would show the case as raw bytes.
void PrintTo(const LengthCase& length, std::ostream* out) {
    *out << length.name;
}

// The second base is WithParamInterface, not TestWithParam, because LoadImageTest already derives
// from ::testing::Test and TestWithParam would bring that base in twice.
class LoadImageLength : public LoadImageTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LoadImageLength, TakesOnlyTheFirst524320Bytes) {
    const LengthCase& length = GetParam();
    const Image image = ImageWithHeader(kHeaderVersion18);
    std::vector<std::uint8_t> resource = StoredForm(image);
    // The sum is signed so that a negative offset can shorten the resource: -4 gives 524,316 bytes
    // and -524,320 gives 0. resize cuts the tail or, for the longer cases, adds 0xEE bytes, which
    // must not change what either buffer holds.
    resource.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(kScrambledBytes) +
                                             length.bytesPastStoredForm),
                    0xEE);
    FakeResourceLoader resources(resource);
    LoadImage(*m_state, resources);

    EXPECT_EQ(m_state->UpdateError, !length.loads);
    if (length.loads) {
        EXPECT_TRUE(SameBytes(m_state->ScrambledImage, std::span(resource).first(kScrambledBytes)));
        EXPECT_TRUE(SameBytes(m_state->ImageBuffer, image));
        EXPECT_EQ(m_state->ImageMajor, 1);
        EXPECT_EQ(m_state->ImageMinor, 8);
    } else {
        // One byte short still leaves the whole header in the resource, yet the version stays 9.3:
        // a resource of the wrong length is turned away before a version is taken.
        EXPECT_EQ(m_state->ImageMajor, kFormerMajor);
        EXPECT_EQ(m_state->ImageMinor, kFormerMinor);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LoadImageLength,
                         ::testing::Values(LengthCase{"Empty", -524'320, false},
                                           LengthCase{"OneGroupShort", -4, false},
                                           LengthCase{"OneByteShort", -1, false},
                                           LengthCase{"Exact", 0, true},
                                           LengthCase{"OneByteLonger", 1, true},
                                           LengthCase{"ManyBytesLonger", 100'000, true}),
                         [](const auto& info) { return info.param.name; });

struct HeaderCase {
    std::string name;
    Header header;
    bool loads;
    // Byte 3 of the header carries both numbers, major in the high four bits and minor in the low
    // four: 0x17 gives 1 and 7, 0xFF gives 15 and 15.
    std::uint8_t major;  // ImageMajor and ImageMinor after the load
    std::uint8_t minor;
    HeaderFault fault = HeaderFault::None;  // what CheckImageHeader finds in the image
};

void PrintTo(const HeaderCase& header, std::ostream* out) {
    *out << header.name;
}

class LoadImageHeader : public LoadImageTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(LoadImageHeader, TestsMagicAndZeroByteAndTakesTheVersion) {
    const HeaderCase& header = GetParam();
    FakeResourceLoader resources(StoredForm(ImageWithHeader(header.header)));
    LoadImage(*m_state, resources);
    EXPECT_EQ(m_state->UpdateError, !header.loads);
    EXPECT_EQ(m_state->ImageMajor, header.major);
    EXPECT_EQ(m_state->ImageMinor, header.minor);
    // Reads ImageBuffer after the load, so it also shows that a rejected image is left there,
    // unscrambled, and not wiped.
    EXPECT_EQ(CheckImageHeader(m_state->ImageBuffer), header.fault);
}

// Bytes 0 and 1 must be 0x46 and 0x57, the ASCII letters FW, in that order and case. LowerCaseF
// and LowerCaseW spoil one byte each, so neither comparison can be dropped unseen. Bytes 2 and 5
// to 7 do not decide the outcome: all of them at 0xFF still load.
INSTANTIATE_TEST_SUITE_P(
    Headers, LoadImageHeader,
    ::testing::Values(
        HeaderCase{"Version17", {0x46, 0x57, 0x01, 0x17, 0x00, 0x00, 0x00, 0x00}, true, 1, 7},
        HeaderCase{"VersionFF", {0x46, 0x57, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x00}, true, 15, 15},
        HeaderCase{"Version00", {0x46, 0x57, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, true, 0, 0},
        HeaderCase{
            "Byte2AndNumberAllFF", {0x46, 0x57, 0xFF, 0x18, 0x00, 0xFF, 0xFF, 0xFF}, true, 1, 8},
        HeaderCase{"LowerCaseMagic",
                   {0x66, 0x77, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00},
                   false,
                   kFormerMajor,
                   kFormerMinor,
                   HeaderFault::Magic},
        HeaderCase{"LowerCaseF",
                   {0x66, 0x57, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00},
                   false,
                   kFormerMajor,
                   kFormerMinor,
                   HeaderFault::Magic},
        HeaderCase{"LowerCaseW",
                   {0x46, 0x77, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00},
                   false,
                   kFormerMajor,
                   kFormerMinor,
                   HeaderFault::Magic},
        HeaderCase{"MagicSwapped",
                   {0x57, 0x46, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00},
                   false,
                   kFormerMajor,
                   kFormerMinor,
                   HeaderFault::Magic},
        // The version is taken before byte 4 is tested.
        HeaderCase{"Byte4One",
                   {0x46, 0x57, 0x01, 0x18, 0x01, 0x00, 0x00, 0x00},
                   false,
                   1,
                   8,
                   HeaderFault::ZeroByte},
        HeaderCase{"Byte4FF",
                   {0x46, 0x57, 0x01, 0x25, 0xFF, 0x00, 0x00, 0x00},
                   false,
                   2,
                   5,
                   HeaderFault::ZeroByte},
        // The magic is tested first.
        HeaderCase{"MagicAndByte4",
                   {0x66, 0x77, 0x01, 0x18, 0x01, 0x00, 0x00, 0x00},
                   false,
                   kFormerMajor,
                   kFormerMinor,
                   HeaderFault::Magic}),
    [](const auto& info) { return info.param.name; });

class LoadImageSecondLoad : public LoadImageTest {
protected:
    // The base SetUp runs first, as it writes version 9.3 and would otherwise overwrite the 1.8
    // that the first load takes.
    void SetUp() override {
        LoadImageTest::SetUp();
        FakeResourceLoader first(StoredForm(ImageWithHeader(kHeaderVersion18, 1)));
        LoadImage(*m_state, first);
        ASSERT_FALSE(m_state->UpdateError) << "the first load failed";
    }
};

TEST_F(LoadImageSecondLoad, ReplacesBothBuffersAndTheVersion) {
    const Image image = ImageWithHeader({0x46, 0x57, 0x02, 0x25, 0x00, 0x01, 0x02, 0x03}, 2);
    const std::vector<std::uint8_t> stored = StoredForm(image, 99);
    FakeResourceLoader second(stored, m_state.get());
    LoadImage(*m_state, second);

    EXPECT_EQ(second.UpdateErrorDuringLoad(), true);
    EXPECT_FALSE(m_state->UpdateError);
    EXPECT_TRUE(SameBytes(m_state->ScrambledImage, stored));
    EXPECT_TRUE(SameBytes(m_state->ImageBuffer, image));
    EXPECT_EQ(m_state->ImageMajor, 2);
    EXPECT_EQ(m_state->ImageMinor, 5);
}

TEST_F(LoadImageSecondLoad, FailingSecondLoadLeavesUpdateErrorTrue) {
    // Only the first magic byte is wrong, and version byte 0x25 would give 2.5. The version
    // staying at 1.8 shows that a bad magic stops the load before the version is taken.
    const Image image = ImageWithHeader({0x66, 0x57, 0x01, 0x25, 0x00, 0x00, 0x00, 0x00}, 2);
    FakeResourceLoader second(StoredForm(image), m_state.get());
    LoadImage(*m_state, second);

    EXPECT_EQ(second.UpdateErrorDuringLoad(), true);
    EXPECT_TRUE(m_state->UpdateError);
    EXPECT_EQ(m_state->ImageMajor, 1);  // from the first load
    EXPECT_EQ(m_state->ImageMinor, 8);
}

}  // namespace
}  // namespace korvo::test
