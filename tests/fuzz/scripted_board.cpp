// The scripted board: echo of every write, "JD" answers to "GI", "OK" after a "WF" block's data
// and the held block after "RF".
#include "scripted_board.h"

#include <algorithm>

#include "protocol/loader_commands.h"

namespace korvo::fuzz {
namespace {

// The exact length is compared first, so a write of any other length, an empty one included, is
// rejected before its bytes are indexed.
bool Is(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 2>& command,
        std::size_t size) {
    return bytes.size() == size && bytes[0] == command[0] && bytes[1] == command[1];
}

std::int32_t AddressOf(std::span<const std::uint8_t> command) {
    return static_cast<std::int32_t>(DecodeAddress(
        {command[kAddressPosition], command[kAddressPosition + 1], command[kAddressPosition + 2]}));
}

}  // namespace

void ScriptedBoard::Purge() {
    // Forgetting the address too means that block data sent after a purge is echoed but not stored
    // or acknowledged. Blocks already held survive.
    m_pending.clear();
    m_dataAddress.reset();
}

void ScriptedBoard::Accept(std::span<const std::uint8_t> bytes) {
    // The echo is queued before any answer, so a reader gets its own bytes back first.
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    // The address is taken and cleared at once, so it serves only the write directly after the
    // "WF" header. A write of another size drops it and is examined as a command.
    const std::optional<std::int32_t> dataAddress = m_dataAddress;
    m_dataAddress.reset();

    if (dataAddress && bytes.size() == kBlockBytes) {
        std::copy(bytes.begin(), bytes.end(), m_blocks[*dataAddress].begin());
        m_pending.insert(m_pending.end(), kAcknowledgement.begin(), kAcknowledgement.end());
    } else if (Is(bytes, kIdentifyCommand, kIdentifyCommand.size())) {
        m_pending.insert(m_pending.end(), kIdentifyMagic.begin(), kIdentifyMagic.end());
        m_pending.push_back(m_input.Byte());
        m_pending.push_back(m_input.Byte());
    } else if (Is(bytes, kWriteCommand, kWriteHeaderBytes)) {
        m_dataAddress = AddressOf(bytes);
    } else if (Is(bytes, kReadCommand, kReadCommandBytes)) {
        const std::size_t length =
            std::size_t{kReadUnitBytes} *
            DecodeReadLength(bytes[kReadLengthPosition], bytes[kReadLengthPosition + 1]);
        // The lookup matches only a block's exact start address; a read that starts inside a held
        // block gets erased bytes throughout, as does the part of a longer read past the block's
        // end.
        const auto held = m_blocks.find(AddressOf(bytes));
        for (std::size_t i = 0; i < length; ++i) {
            const bool stored = held != m_blocks.end() && i < kBlockBytes;
            m_pending.push_back(stored ? held->second[i] : kErasedByte);
        }
    }
}

std::size_t ScriptedBoard::Deliver(std::span<std::uint8_t> out) {
    const std::size_t n = std::min(out.size(), m_pending.size());
    std::copy_n(m_pending.begin(), n, out.begin());
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void ScriptedBoard::Hold(std::int32_t address, std::span<const std::uint8_t> block) {
    Block& held = m_blocks[address];
    // Filling first leaves erased bytes after a block shorter than kBlockBytes; a longer one is
    // cut.
    held.fill(kErasedByte);
    std::copy_n(block.begin(), std::min(block.size(), held.size()), held.begin());
}

}  // namespace korvo::fuzz
