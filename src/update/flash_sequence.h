// The flash sequence: every image block written and read back, the block for device address 0
// last, with one budget of failed attempts per block, and every block read back again after any
// trouble on the wire.
#pragma once

#include <cstdint>

#include "update/update_context.h"

namespace korvo {

// Blocks 1 to 62 go first, in order; block 0, the boot block, goes last. The image's block n
// goes to device address 1024n (DeviceAddressOfBlock and ImageOffsetOfBlock in
// state/flash_layout.h).
inline constexpr int kMainPassBlocks = kUpdatedBlocks - 1;  // 62
inline constexpr int kBootBlock = 0;
inline constexpr std::int32_t kAttemptsPerBlock = 50;  // failed writes and verifies together
inline constexpr int kProgressMax = kUpdatedBlocks;    // 63
// Rounds of reading every block back, after trouble, before the flash is given up as unproven.
inline constexpr int kConfirmationRounds = 5;

// Leaves UpdateError as it was (false) when every block was written and verified; shows the
// failure's box and sets UpdateError to true otherwise.
void FlashDevice(UpdateContext& context);

}  // namespace korvo
