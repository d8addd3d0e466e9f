// The flash sequence: every image block written and read back, the block for device address 0
// last, with one budget of failed attempts per block, and every block read back again after any
// trouble on the wire.
#pragma once

#include <cstdint>

#include "update/update_context.h"

namespace korvo {

inline constexpr std::int32_t kReadUnitsPerBlock = 512;  // a block is 4 x 512 bytes
inline constexpr int kMainPassBlocks = 62;  // image blocks 1 to 62, written before block 0
inline constexpr std::int32_t kFirstImageOffset = 2056;    // image block 1
inline constexpr std::int32_t kFirstDeviceAddress = 1024;  // where image block 1 goes
inline constexpr std::int32_t kFinalImageOffset = 8;       // image block 0, written last
inline constexpr std::int32_t kFinalDeviceAddress = 0;
inline constexpr std::int32_t kAttemptsPerBlock = 50;  // failed writes and verifies together
inline constexpr int kProgressMax = 63;
inline constexpr std::int32_t kDeviceAddressesPerBlock = 1024;
// Rounds of reading every block back, after trouble, before the flash is given up as unproven.
inline constexpr int kConfirmationRounds = 5;

// Leaves UpdateError as it was (false) when every block was written and verified; shows the
// failure's box and sets UpdateError to true otherwise.
void FlashDevice(UpdateContext& context);

}  // namespace korvo
