// The driver transcript of a fault-free update on the emulated board (start-up, "Find Device" and
// "Flash Device"), as every front-end must make it. Recorded from the program before its core was
// restructured; change it only with a change that is meant to alter what goes over the wire, and
// say so in the commit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace korvo::testing {

inline constexpr std::uint64_t kFaultFreeUpdateDigest = 0x34e16f8a491a6f18ULL;
inline constexpr std::size_t kFaultFreeUpdateCalls = 649;
inline constexpr std::chrono::microseconds kFaultFreeUpdateTime{
    20'980'640};  // on the board's virtual clock

}  // namespace korvo::testing
