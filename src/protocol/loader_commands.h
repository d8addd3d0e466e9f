// The update loader's command set as the host sends it: the letters that open each command, the
// lengths of commands and answers, the acknowledgement, and how addresses and lengths are carried.
// The board model answers by the same facts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "state/flash_layout.h"

namespace korvo {

inline constexpr std::array<std::uint8_t, 2> kIdentifyCommand{'G', 'I'};
inline constexpr std::array<std::uint8_t, 2> kWriteCommand{'W', 'F'};
inline constexpr std::array<std::uint8_t, 2> kReadCommand{'R', 'F'};
inline constexpr std::array<std::uint8_t, 2> kIdentifyMagic{'J', 'D'};
inline constexpr std::array<std::uint8_t, 2> kAcknowledgement{'O', 'K'};

inline constexpr std::size_t kWriteHeaderBytes = 5;    // "WF" and three address bytes
inline constexpr std::size_t kReadCommandBytes = 7;    // "RF", three address bytes, two length
inline constexpr std::size_t kAddressPosition = 2;     // the address follows the two letters
inline constexpr std::size_t kReadLengthPosition = 5;  // bytes 6 and 7 of "RF" are the length
inline constexpr std::int32_t kIdentifyAnswerBytes = 4;
inline constexpr std::int32_t kAcknowledgementBytes = 2;

// An identify answer with byte 3 = 3 and byte 4 = 255 is the mark of firmware version 1.2: the
// updater shows 1.2 for it, not the 15.15 that byte 4 reads as.
inline constexpr std::uint8_t kVersionOneTwoMarker = 3;         // answer byte 3
inline constexpr std::uint8_t kVersionOneTwoVersionByte = 255;  // answer byte 4

// A read command's length counts units of four bytes: a whole block is 512 of them.
inline constexpr std::uint32_t kReadUnitBytes = 4;
inline constexpr std::int32_t kReadUnitsPerBlock = kBlockBytes / kReadUnitBytes;

// What the loader answers to a write it did not take: it has read the whole command and waits for
// the next one.
inline constexpr std::array<std::uint8_t, 2> kRefusal{'N', 'O'};

// The byte that completes a command wherever the loader may stand in it: no command begins with it
// and none has it as its second letter, so an idle loader skips it and a letter waiting for its
// partner is dropped; as a write's middle address byte it points into block 1, neither into the
// boot block nor at or past 64,512; as a read's length bytes it asks for 1,028 units.
inline constexpr std::uint8_t kFillerByte = 0x04;
// The length bytes that complete a read command the loader may be in: one unit of four bytes,
// whether a loader takes a length of 0 as nothing or as 65,536 units.
inline constexpr std::array<std::uint8_t, 2> kCompletionReadLength{0x00, 0x01};

// A device address as a command carries it: three bytes, most significant first.
using AddressField = std::array<std::uint8_t, 3>;

constexpr AddressField EncodeAddress(std::uint32_t address) {
    return {static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address)};
}

constexpr std::uint32_t DecodeAddress(const AddressField& field) {
    return (std::uint32_t{field[0]} << 16) | (std::uint32_t{field[1]} << 8) | field[2];
}

// A read command's length, in read units, as it carries it: two bytes, most significant first.
constexpr std::array<std::uint8_t, 2> EncodeReadLength(std::uint32_t units) {
    return {static_cast<std::uint8_t>(units >> 8), static_cast<std::uint8_t>(units)};
}

constexpr std::uint32_t DecodeReadLength(std::uint8_t high, std::uint8_t low) {
    return (std::uint32_t{high} << 8) | low;
}

// One more than the largest length the two bytes carry: what a loader whose count wraps makes of
// a length of 0.
inline constexpr std::uint32_t kReadLengthLimit = 0x10000;

static_assert(BlockOfDeviceAddress(std::uint32_t{kFillerByte} << 8) != 0 &&
                  (std::uint32_t{kFillerByte} << 8 | 0xFF) + kAddressesPerBlock <
                      static_cast<std::uint32_t>(DeviceAddressOfBlock(kUpdatedBlocks)),
              "a filler taken as an address byte reaches neither the boot block nor block 63");

}  // namespace korvo
