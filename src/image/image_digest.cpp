/*
 * Hashes bytes with the platform's own SHA-256, CNG on Windows and OpenSSL elsewhere, and spells
 * the digest as text. A failure in either variant reaches the caller of Sha256Hex as an empty
 * string. IsSha256Hex also accepts upper case, which Sha256Hex never produces, so a plain string
 * comparison of the two needs one case first.
 */
#include "image/image_digest.h"

#include <algorithm>
#include <array>
#include <cctype>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace korvo {

namespace {

constexpr std::size_t kSha256Bytes = 32;
using Digest = std::array<std::uint8_t, kSha256Bytes>;

#ifdef _WIN32
bool Sha256(const std::uint8_t* bytes, std::size_t size, Digest& digest) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        return false;
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    // BCryptHashData takes at most a ULONG at a time.
    for (std::size_t done = 0; ok && done < size;) {
        // Parts of at most 1 GiB fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5. Empty input skips
        // the loop and still gets a digest.
        const ULONG part = static_cast<ULONG>(std::min<std::size_t>(size - done, 1U << 30));
        ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(bytes + done), part, 0));
        done += part;
    }
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), kSha256Bytes, 0));
    // Still null when creating the hash failed; the algorithm handle is open on every path here.
    if (hash != nullptr) {
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}
#else
bool Sha256(const std::uint8_t* bytes, std::size_t size, Digest& digest) {
    unsigned int length = 0;
    return EVP_Digest(bytes, size, digest.data(), &length, EVP_sha256(), nullptr) == 1 &&
           length == kSha256Bytes;
}
#endif

}  // namespace

std::string Sha256Hex(const std::uint8_t* bytes, std::size_t size) {
    Digest digest{};
    if (!Sha256(bytes, size, digest)) {
        return {};
    }
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(kSha256HexDigits);
    for (const std::uint8_t byte : digest) {
        // High nibble first: 0xA5 becomes "a5".
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

bool IsSha256Hex(std::string_view text) {
    if (text.size() != kSha256HexDigits) {
        return false;
    }
    for (const char c : text) {
        // The cast matters: isxdigit is undefined for a negative char other than EOF.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace korvo
