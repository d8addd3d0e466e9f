// The update loader's command set as the host sends it: the letters that open each command, the
// lengths of commands and answers, and the acknowledgement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvo {

inline constexpr std::array<std::uint8_t, 2> kIdentifyCommand{'G', 'I'};
inline constexpr std::array<std::uint8_t, 2> kWriteCommand{'W', 'F'};
inline constexpr std::array<std::uint8_t, 2> kReadCommand{'R', 'F'};
inline constexpr std::array<std::uint8_t, 2> kIdentifyMagic{'J', 'D'};
inline constexpr std::array<std::uint8_t, 2> kAcknowledgement{'O', 'K'};

inline constexpr std::size_t kIdentifyCommandBytes = 2;  // "GI"
inline constexpr std::size_t kWriteHeaderBytes = 5;      // "WF" and three address bytes
inline constexpr std::size_t kReadCommandBytes = 7;      // "RF", three address bytes, two length
inline constexpr std::int32_t kIdentifyAnswerBytes = 4;
inline constexpr std::int32_t kAcknowledgementBytes = 2;

// The identify answer "JD", 3, 255 stands for firmware version 1.2: its version byte, read as
// nibbles, would say 15.15, which no firmware is. The updater shows 1.2 for it.
inline constexpr std::uint8_t kVersionOneTwoMarker = 3;         // answer byte 3
inline constexpr std::uint8_t kVersionOneTwoVersionByte = 255;  // answer byte 4

inline constexpr std::int32_t kAddressLimit = 65'536;     // device addresses a command can carry
inline constexpr std::int32_t kBlockAddressUnits = 1024;  // a 2048-byte block spans 1024 addresses

// A byte that the loader never takes as the start of a command and that ends a command letter
// left waiting for its partner: the flash's erased value. Taken as address bytes it points past
// the flash; taken as data it programs erased cells.
inline constexpr std::uint8_t kNeutralByte = 0xFF;
// The length bytes that complete a read command the loader may be in: a read of nothing.
inline constexpr std::uint8_t kNoLengthByte = 0x00;
inline constexpr std::size_t kReadLengthPosition = 5;  // bytes 6 and 7 of "RF" are the length

}  // namespace korvo
