// Reading the board's blocks 0 to 62 back without writing anything: for comparing a board with
// an image, and for keeping a copy of what a board holds.
#pragma once

#include <cstdint>
#include <span>

#include "update/update_context.h"

namespace korvo {

// Reads the blocks the update writes: kUpdatedBlocks (63) of them, device addresses 0 to 64,511
// (DeviceAddressOfBlock in state/flash_layout.h).

class ReadBackListener {
public:
    virtual ~ReadBackListener() = default;
    // Asked before every read command; false stops the read-back there, sending nothing more.
    virtual bool KeepReading() = 0;
    // Block `block` read as `bytes` (2048 of them) after `failedReads` failed reads. Called again
    // for a block read once more, after an exchange that may have let the loader program it.
    virtual void BlockRead(int block, std::span<const std::uint8_t> bytes, bool matchesImage,
                           int failedReads) = 0;
};

enum class ReadBackOutcome {
    Done,     // every block read; each one's last BlockRead holds what the board holds
    Failed,   // a block could not be read within its budget of attempts
    Stopped,  // the listener stopped it
};

struct ReadBackResult {
    ReadBackOutcome outcome = ReadBackOutcome::Done;
    int failedBlock = -1;  // the block whose budget ran out, on Failed
    // On Failed: the last attempt failed in the driver (the adapter went away), not on the wire.
    bool adapterFailed = false;
};

// Reads blocks 0 to 62 in order with the loader's read-back command, each within its own budget
// of kAttemptsPerBlock failed reads. With `compareWithImage`, a block that differs from the
// image in ImageBuffer counts only once two reads in a row have brought the same bytes: one byte
// changed on the wire does not make a block differ. Blocks that an exchange gone wrong may have
// let the loader program are read again. Sends no write of its own.
ReadBackResult ReadBackBlocks(UpdateContext& context, ReadBackListener& listener,
                              bool compareWithImage);

}  // namespace korvo
