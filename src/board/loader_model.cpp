// The update loader's command parser and flash: "GI" answers the identify bytes, "WF" + 3
// address bytes + 2048 data bytes writes flash and answers "OK", "RF" + 3 address bytes + 2
// length bytes answers 4 x length bytes of flash.
#include "board/loader_model.h"

#include <algorithm>

namespace korvo {
namespace {

// Receive gathers bytes in m_command until they open with a known letter pair, then hands over to
// Execute after each further byte. Execute acts only when the command has its full length and then
// clears m_command, so an empty buffer means the parser is between commands. Reads and writes
// reach m_flash through Cell, which decides what an offset past the end means.
constexpr std::size_t kWriteCommandBytes = kWriteHeaderBytes + kBlockBytes;  // "WF", address, data

// The three commands: the letter each opens with and its partner.
constexpr std::array<std::array<std::uint8_t, 2>, 3> kCommands{kIdentifyCommand, kWriteCommand,
                                                               kReadCommand};

bool OpensCommand(std::uint8_t byte) {
    return std::any_of(kCommands.begin(), kCommands.end(),
                       [byte](const auto& command) { return command[0] == byte; });
}

bool IsCommand(std::uint8_t first, std::uint8_t second) {
    return std::any_of(kCommands.begin(), kCommands.end(), [&](const auto& command) {
        return command[0] == first && command[1] == second;
    });
}

// The command must already hold its address bytes; Execute checks the full length before calling
// this.
std::uint32_t Address(const std::vector<std::uint8_t>& command) {
    return DecodeAddress(
        {command[kAddressPosition], command[kAddressPosition + 1], command[kAddressPosition + 2]});
}

}  // namespace

LoaderModel::LoaderModel() {
    m_flash.fill(kErasedByte);
}

// `offset` counts from the start of the written block and `flip` holds the bits to invert. Each
// write has at most one weak cell, and a later call for the same write replaces it.
void LoaderModel::WeakCell(int writeOccurrence, std::size_t offset, std::uint8_t flip) {
    m_weakCells[writeOccurrence] = {offset, flip};
}

// With wrapsAtFlashEnd an offset 5 past the end is cell 5; without it there is no cell, so writes
// there are lost and reads give kErasedByte.
std::optional<std::size_t> LoaderModel::Cell(std::size_t flashOffset) const {
    if (choices.wrapsAtFlashEnd) {
        return flashOffset % m_flash.size();
    }
    if (flashOffset < m_flash.size()) {
        return flashOffset;
    }
    return std::nullopt;
}

void LoaderModel::ResetParser() {
    m_command.clear();
}

void LoaderModel::Receive(std::uint8_t byte, std::vector<std::uint8_t>& answer) {
    m_command.push_back(byte);
    if (m_command.size() == 1) {
        if (!OpensCommand(byte)) {
            m_command.clear();  // not the start of a command: the loader skips it
        }
        return;
    }
    if (m_command.size() == 2) {
        if (!IsCommand(m_command[0], byte)) {
            // After the erase only the second byte is left. In "GWF" the G goes, W stays and F
            // completes "WF"; with strayPartnerDropped the W goes too, is counted in
            // m_droppedLetterPairs, and F is skipped.
            m_command.erase(m_command.begin());  // the second byte may start a command itself
            if (choices.strayPartnerDropped || !OpensCommand(byte)) {
                m_droppedLetterPairs += OpensCommand(byte) ? 1 : 0;
                m_command.clear();
            }
            return;
        }
    }
    Execute(answer);
}

void LoaderModel::Execute(std::vector<std::uint8_t>& answer) {
    const std::uint8_t kind = m_command[0];
    // No length check is needed: Execute is first called when the pair is complete, and this
    // command is nothing but its pair.
    if (kind == kIdentifyCommand[0]) {
        answer.insert(answer.end(), identifyAnswer.begin(), identifyAnswer.end());
        m_command.clear();
    } else if (kind == kWriteCommand[0] && m_command.size() == kWriteCommandBytes) {
        const std::uint32_t address = Address(m_command);
        const std::size_t start = FlashOffsetOfAddress(address);
        const auto data =
            std::span<const std::uint8_t>(m_command).subspan(kWriteHeaderBytes, kBlockBytes);
        // The hook sees the flash as it was before the write. `data` is a view into m_command, so
        // the buffer may be cleared only after its last use.
        if (beforeWrite) {
            beforeWrite(address, data);
        }
        for (std::size_t i = 0; i < kBlockBytes; ++i) {
            if (const auto cell = Cell(start + i)) {
                m_flash[*cell] = data[i];
            }
        }
        // Added before the lookup, so the size is this write's number counted from 1, as WeakCell
        // expects.
        m_writtenAddresses.push_back(address);
        const auto weak = m_weakCells.find(static_cast<int>(m_writtenAddresses.size()));
        if (weak != m_weakCells.end() && weak->second.first < kBlockBytes) {
            if (const auto cell = Cell(start + weak->second.first)) {
                m_flash[*cell] ^= weak->second.second;
            }
        }
        answer.insert(answer.end(), kAcknowledgement.begin(), kAcknowledgement.end());
        m_command.clear();
    } else if (kind == kReadCommand[0] && m_command.size() == kReadCommandBytes) {
        const std::size_t start = FlashOffsetOfAddress(Address(m_command));
        std::size_t units =
            DecodeReadLength(m_command[kReadLengthPosition], m_command[kReadLengthPosition + 1]);
        // With the option set, a length of 0 means 65,536 units, or 262,144 bytes. Otherwise it
        // gives an empty answer.
        if (units == 0 && choices.zeroLengthReadWraps) {
            units = std::size_t{1} << 16;
        }
        const std::size_t length = std::size_t{kReadUnitBytes} * units;
        const std::size_t at = answer.size();
        answer.resize(at + length, kErasedByte);
        for (std::size_t i = 0; i < length; ++i) {
            if (const auto cell = Cell(start + i)) {
                answer[at + i] = m_flash[*cell];
            }
        }
        m_command.clear();
    }
    // Empty only if a command was completed in this call. `kind` was copied at the top because its
    // byte is gone by now.
    if (m_command.empty()) {
        m_lastAnswered = static_cast<char>(kind);
    }
}

}  // namespace korvo
