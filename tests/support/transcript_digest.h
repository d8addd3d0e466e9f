// A digest of a driver transcript: every call, its handle, arguments, bytes and status, in
// order. Two updates that make the same driver calls with the same bytes have the same digest, so
// a change that must not alter what goes over the wire can be checked against a recorded value.
#pragma once

#include <cstdint>
#include <span>

#include "board/emulated_board.h"

namespace korvo::testing {

// 64-bit FNV-1a over a fixed serialisation of each record.
class TranscriptDigest {
public:
    void Add(const DriverRecord& record) {
        Number(static_cast<std::uint64_t>(record.call));
        Number(record.handle);
        Number(record.args.size());
        for (const auto arg : record.args) {
            Number(arg);
        }
        Bytes(std::span(reinterpret_cast<const std::uint8_t*>(record.description.data()),
                        record.description.size()));
        Bytes(record.bytes);
        Number(record.status);
    }
    std::uint64_t value() const { return m_hash; }

private:
    void Byte(std::uint8_t byte) {
        m_hash ^= byte;
        m_hash *= 0x100000001b3ULL;
    }
    void Number(std::uint64_t number) {
        for (int shift = 0; shift < 64; shift += 8) {
            Byte(static_cast<std::uint8_t>(number >> shift));
        }
    }
    void Bytes(std::span<const std::uint8_t> bytes) {
        Number(bytes.size());
        for (const auto byte : bytes) {
            Byte(byte);
        }
    }
    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
};

inline std::uint64_t DigestOf(std::span<const DriverRecord> transcript) {
    TranscriptDigest digest;
    for (const auto& record : transcript) {
        digest.Add(record);
    }
    return digest.value();
}

}  // namespace korvo::testing
