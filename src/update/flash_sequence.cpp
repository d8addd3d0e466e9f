// The flash sequence's block loop: copy the block, write it until the loader acknowledges it,
// read it back until it compares equal, all within one budget; then the next block. A run in
// which anything went wrong reads every block back before the boot block is written, and once
// more, with the boot block again, when the boot block's own exchanges went wrong.
#include "update/flash_sequence.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>
#include <utility>

#include "texts/user_texts.h"

namespace korvo {
namespace {

enum class BlockOutcome {
    Done,
    WriteFailed,
    VerifyFailed,
    OthersDisturbed  // the boot block's attempts stopped: another block may have been reached
};

// Blocks 1 to 62, the ones that must be in place before the boot block is written.
constexpr std::uint64_t kMainBlocks =
    ((std::uint64_t{1} << kUpdatedBlocks) - 1) & ~(std::uint64_t{1} << kBootBlock);

// The bit of the block that holds `deviceAddress` in a record such as StrayWriteBlocks.
std::uint64_t BlockBit(std::int32_t deviceAddress) {
    return std::uint64_t{1} << BlockOfDeviceAddress(static_cast<std::uint32_t>(deviceAddress));
}

class Sequence {
public:
    explicit Sequence(UpdateContext& context) : m_context(context), m_state(context.state) {}

    void Run();

private:
    // Writes and verifies the block at ImageOffset to DeviceAddress within a fresh budget. A block
    // written before is read back first and written again only when it differs.
    BlockOutcome FlashBlock(bool readBackFirst);
    // Reads back blocks 1 to 62, writing again those that differ. Returns false after a failure
    // box.
    bool ConfirmMainBlocks();
    // Writes and verifies the boot block; false after a failure box. Stops early, leaving the
    // trouble on record, when its attempts may have reached another block.
    bool FlashFinalBlock();
    void Report(BlockOutcome outcome, bool finalBlock);
    void SelectBlock(int block);
    // Whether a failed attempt or a loader out of step has been seen since the last call; clears
    // the record.
    bool TakeTrouble();
    bool BootBlockAtRisk() const;

    UpdateContext& m_context;
    UpdaterState& m_state;
    int m_failedAttempts = 0;
    std::uint64_t m_blocksWritten = 0;  // each block that has had a write command
    std::uint64_t m_blocksWrittenAgain = 0;
    bool m_bootWriteSent = false;
    bool m_bootVerified = false;
};

void Sequence::SelectBlock(int block) {
    m_state.WorkingBlock = block;
    m_state.ImageOffset = ImageOffsetOfBlock(block);
    m_state.DeviceAddress = DeviceAddressOfBlock(block);
}

BlockOutcome Sequence::FlashBlock(bool readBackFirst) {
    const auto blockBytes = static_cast<std::ptrdiff_t>(kBlockBytes);
    const std::uint64_t bit = BlockBit(m_state.DeviceAddress);
    const bool bootBlock = m_state.DeviceAddress == DeviceAddressOfBlock(kBootBlock);
    m_state.RetriesLeft = kAttemptsPerBlock;
    bool writing = !readBackFirst;
    // A block written before this run's trouble and found different is written once more; after
    // that its read-back is only asked again, unless the loader may have programmed it since.
    bool rewriteLeft = readBackFirst;
    for (;;) {
        const bool attemptWrites = writing;
        // Refilled before every attempt: nothing a failed exchange did can reach the next one.
        const auto from = m_state.ImageBuffer.begin() + m_state.ImageOffset;
        std::copy(from, from + blockBytes, m_state.BlockBuffer.begin());
        if (writing) {
            m_bootWriteSent = m_bootWriteSent || bootBlock;
            m_bootVerified = m_bootVerified && !bootBlock;
            m_blocksWrittenAgain |= m_blocksWritten & bit;
            m_blocksWritten |= bit;
            m_state.BlocksWrittenAgain = std::popcount(m_blocksWrittenAgain);
            m_context.protocol.WriteBlock();
            if (m_state.LinkStatus.ok()) {
                writing = false;
                continue;
            }
        } else {
            // What the loader holds is read back now: an earlier stray write is settled by it.
            m_state.StrayWriteBlocks &= ~bit;
            m_context.protocol.VerifyBlock();
            const bool strayWrite = (m_state.StrayWriteBlocks & bit) != 0;
            if (m_state.LinkStatus.ok() && !strayWrite) {
                m_bootVerified = m_bootVerified || bootBlock;
                return BlockOutcome::Done;
            }
            // A read-back is asked again; only a block the loader may have programmed since it
            // was written, or one written before this run's trouble, is written again.
            writing = strayWrite || std::exchange(rewriteLeft, false);
        }
        ++m_failedAttempts;
        ++m_state.FailedAttempts;
        if (--m_state.RetriesLeft == 0) {
            // The box names the attempt that spent the budget.
            return attemptWrites ? BlockOutcome::WriteFailed : BlockOutcome::VerifyFailed;
        }
        if (bootBlock && (m_state.StrayWriteBlocks & kMainBlocks) != 0) {
            // The boot block is written only while blocks 1 to 62 are known to be in place.
            return BlockOutcome::OthersDisturbed;
        }
    }
}

bool Sequence::TakeTrouble() {
    // A stray write always comes with the loader out of step; the blocks it may have reached are
    // read back by the next pass.
    const bool trouble = m_failedAttempts != 0 || m_state.LoaderOutOfStep;
    m_failedAttempts = 0;
    m_state.LoaderOutOfStep = false;
    return trouble;
}

bool Sequence::BootBlockAtRisk() const {
    return (m_state.StrayWriteBlocks & BlockBit(DeviceAddressOfBlock(kBootBlock))) != 0 ||
           (m_bootWriteSent && !m_bootVerified);
}

void Sequence::Report(BlockOutcome outcome, bool finalBlock) {
    const bool write = outcome == BlockOutcome::WriteFailed;
    // The warning not to power off goes with every failure that may leave the boot block
    // neither as it was nor as the image has it.
    std::string_view text;
    if (finalBlock || BootBlockAtRisk()) {
        text = write ? kFinalWriteFailureText : kFinalVerifyFailureText;
        m_state.Outcome = UpdateOutcome::BootBlockAtRisk;
    } else {
        text = write ? kWriteFailureText : kVerifyFailureText;
        m_state.Outcome = write ? UpdateOutcome::WriteFailed : UpdateOutcome::VerifyFailed;
    }
    m_context.window.ShowMessage(text, MessageStyle::Plain,
                                 write ? kWriteFailureTitle : kVerifyFailureTitle);
    m_state.UpdateError = true;
}

bool Sequence::ConfirmMainBlocks() {
    for (int block = 1; block <= kMainPassBlocks; ++block) {
        m_context.window.PumpEvents();
        SelectBlock(block);
        const BlockOutcome outcome = FlashBlock(true);
        if (outcome != BlockOutcome::Done) {
            Report(outcome, false);
            return false;
        }
    }
    return true;
}

bool Sequence::FlashFinalBlock() {
    SelectBlock(kBootBlock);
    const BlockOutcome outcome = FlashBlock(m_bootWriteSent);
    if (outcome == BlockOutcome::WriteFailed || outcome == BlockOutcome::VerifyFailed) {
        Report(outcome, true);
        return false;
    }
    return true;
}

void Sequence::Run() {
    WindowServices& window = m_context.window;
    SerialLink& link = m_context.link;

    window.SetButtonVisible(Button::FlashDevice, false);
    window.SetButtonVisible(Button::AbortFlash, false);
    window.SetProgressVisible(true);
    window.SetProgressValue(0);
    window.SetLabelText(Label::StatusText, kFlashingText);
    // The link is purged twice, before and after the window is set up for the flash, and their
    // outcomes are not used: the second drops whatever arrived while the window changed.
    link.Purge();
    window.SetProgressMax(kProgressMax);
    m_state.ReadBackUnits = kReadUnitsPerBlock;
    window.SetProgressValue(0);
    link.Purge();
    m_state.StrayWriteBlocks = 0;
    m_state.LoaderOutOfStep = false;
    m_state.FailedAttempts = 0;
    m_state.BlocksWrittenAgain = 0;

    for (int block = 1; block <= kMainPassBlocks; ++block) {
        SelectBlock(block);
        window.SetProgressValue(block - 1);
        window.PumpEvents();
        const BlockOutcome outcome = FlashBlock(false);
        if (outcome != BlockOutcome::Done) {
            Report(outcome, false);
            return;
        }
    }

    window.SetProgressValue(kMainPassBlocks);
    window.PumpEvents();
    // The boot block goes last, once blocks 1 to 62 are known to be in place: after trouble, only
    // when a pass reading them all back met none. A run without trouble writes it straight away.
    bool confirm = TakeTrouble();
    for (int round = 0; round < kConfirmationRounds; ++round) {
        if (confirm) {
            if (!ConfirmMainBlocks()) {
                return;
            }
            if (TakeTrouble()) {
                continue;
            }
        }
        if (!FlashFinalBlock()) {
            return;
        }
        if (!TakeTrouble()) {
            return;  // every block read back as the image has it, with nothing gone wrong since
        }
        confirm = true;
    }
    // Trouble in every round: the flash cannot be shown to hold the image.
    SelectBlock(kBootBlock);
    Report(BlockOutcome::VerifyFailed, true);
}

}  // namespace

void FlashDevice(UpdateContext& context) {
    Sequence(context).Run();
}

}  // namespace korvo
