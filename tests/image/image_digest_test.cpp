/*
 * Checks the SHA-256 helpers with two table-driven GoogleTest suites: one hashes messages and
 * compares the hex text, the other asks whether a text has the form of a digest. The lambda after
 * each table names a test after its row, so names must be unique within a table and use only
 * letters, digits and underscores.
 */
#include "image/image_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvo {
namespace {

struct DigestCase {
    std::string name;
    std::string message;
    std::string sha256;
};

class ImageDigest : public ::testing::TestWithParam<DigestCase> {};

// The published test vectors of SHA-256.
TEST_P(ImageDigest, IsTheSha256OfTheBytes) {
    const DigestCase& c = GetParam();
    const std::vector<std::uint8_t> bytes(c.message.begin(), c.message.end());
    // The comparison is exact, so the digest must come out in lower case. For the empty message
    // data() may be null, with a length of 0.
    EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), c.sha256);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, ImageDigest,
    ::testing::Values(
        DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"Abc", "abc",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{"MillionA", std::string(1'000'000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& info) { return info.param.name; });

struct HexCase {
    std::string name;
    std::string text;
    bool isSha256;
};

class Sha256Text : public ::testing::TestWithParam<HexCase> {};

TEST_P(Sha256Text, IsSixtyFourHexDigits) {
    EXPECT_EQ(IsSha256Hex(GetParam().text), GetParam().isSha256);
}

const std::string kDigest = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";

// "NotHex" and "Prefixed" replace leading digits instead of adding to them, so both stay 64
// characters long and only the check of the characters can reject them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sha256Text,
    ::testing::Values(HexCase{"LowerCase", kDigest, true},
                      HexCase{"UpperCase",
                              "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1",
                              true},
                      HexCase{"OneDigitShort", kDigest.substr(1), false},
                      HexCase{"OneDigitLong", kDigest + "0", false},
                      HexCase{"NotHex", std::string("g").append(kDigest, 1), false},
                      HexCase{"Prefixed", std::string("0x").append(kDigest, 2), false},
                      HexCase{"Empty", "", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvo
