// The read-back of blocks 0 to 62: one read command a block, read again after a failed exchange
// or, when comparing, until a differing block has come back the same twice.
#include "update/read_back.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "protocol/loader_commands.h"
#include "state/flash_layout.h"
#include "update/flash_sequence.h"

namespace korvo {
namespace {

using BlockBytes = std::array<std::uint8_t, kBlockBytes>;

constexpr std::uint64_t kReadBackMask = (std::uint64_t{1} << kUpdatedBlocks) - 1;

std::uint64_t Bit(int block) {
    return std::uint64_t{1} << block;
}

class ReadBack {
public:
    ReadBack(UpdateContext& context, ReadBackListener& listener, bool compare)
        : m_context(context), m_state(context.state), m_listener(listener), m_compare(compare) {}

    ReadBackResult Run();

private:
    // Reads one block within its budget; the result's outcome is Done once the listener has it.
    ReadBackResult ReadOne(int block);
    bool MatchesImage(int block, const std::uint8_t* bytes) const;

    UpdateContext& m_context;
    UpdaterState& m_state;
    ReadBackListener& m_listener;
    bool m_compare;
};

bool ReadBack::MatchesImage(int block, const std::uint8_t* bytes) const {
    const auto from = m_state.ImageBuffer.begin() + ImageOffsetOfBlock(block);
    return std::equal(from, from + kBlockBytes, bytes);
}

ReadBackResult ReadBack::ReadOne(int block) {
    m_state.WorkingBlock = block;
    m_state.ReadBackUnits = kReadUnitsPerBlock;
    m_state.DeviceAddress = DeviceAddressOfBlock(block);
    m_state.ImageOffset = ImageOffsetOfBlock(block);
    m_state.RetriesLeft = kAttemptsPerBlock;
    std::optional<BlockBytes> differing;  // a differing read waiting for a second one like it
    int failed = 0;
    for (;;) {
        if (!m_listener.KeepReading()) {
            return {ReadBackOutcome::Stopped, block};
        }
        // What the loader holds is read now: an earlier stray write is settled by it.
        m_state.StrayWriteBlocks &= ~Bit(block);
        m_context.protocol.ReadBlock();
        if (m_state.LinkStatus.ok() && (m_state.StrayWriteBlocks & Bit(block)) == 0) {
            const std::uint8_t* bytes = m_state.ReadBackBuffer.data();
            const bool matches = MatchesImage(block, bytes);
            const bool confirmed =
                differing && std::equal(differing->begin(), differing->end(), bytes);
            if (!m_compare || matches || confirmed) {
                m_listener.BlockRead(block, std::span(bytes, kBlockBytes), matches, failed);
                return {ReadBackOutcome::Done, -1};
            }
            differing.emplace();
            std::copy_n(bytes, kBlockBytes, differing->begin());
        } else {
            ++m_state.FailedAttempts;  // the exchange itself failed
        }
        ++failed;
        if (--m_state.RetriesLeft == 0) {
            // A driver call failed, rather than the exchange going wrong.
            const bool driverFailed = m_state.ReadFailed || m_state.LinkStatus.driverFailed();
            return {ReadBackOutcome::Failed, block, driverFailed};
        }
    }
}

ReadBackResult ReadBack::Run() {
    m_state.StrayWriteBlocks = 0;
    m_state.LoaderOutOfStep = false;
    m_state.FailedAttempts = 0;
    m_state.BlocksWrittenAgain = 0;
    std::uint64_t read = 0;
    for (int block = 0; block < kUpdatedBlocks; ++block) {
        const ReadBackResult result = ReadOne(block);
        if (result.outcome != ReadBackOutcome::Done) {
            return result;
        }
        read |= Bit(block);
    }
    // A block already read that the loader may have programmed since is read again, until a
    // round leaves none; the rounds are bounded as the flash's confirmation rounds are.
    for (int round = 0; round < kConfirmationRounds; ++round) {
        const std::uint64_t again = m_state.StrayWriteBlocks & read & kReadBackMask;
        if (again == 0) {
            return {};
        }
        for (int block = 0; block < kUpdatedBlocks; ++block) {
            if ((again & Bit(block)) != 0) {
                const ReadBackResult result = ReadOne(block);
                if (result.outcome != ReadBackOutcome::Done) {
                    return result;
                }
            }
        }
    }
    if ((m_state.StrayWriteBlocks & read & kReadBackMask) != 0) {
        return {ReadBackOutcome::Failed,
                std::countr_zero(m_state.StrayWriteBlocks & kReadBackMask)};
    }
    return {};
}

}  // namespace

ReadBackResult ReadBackBlocks(UpdateContext& context, ReadBackListener& listener,
                              bool compareWithImage) {
    return ReadBack(context, listener, compareWithImage).Run();
}

}  // namespace korvo
