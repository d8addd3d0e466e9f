// The update loader's command parser and flash: "GI" answers the identify bytes, "WF" + 3
// address bytes + 2048 data bytes writes flash and answers "OK", "RF" + 3 address bytes + 2
// length bytes answers 4 x length bytes of flash.
#include "link/loader_model.h"

#include <algorithm>

namespace korvo {
namespace {

// Plays the loader's side of the link one byte at a time. Receive gathers bytes in m_command and
// filters out anything that cannot start a command, then calls Execute for every byte from the
// second of a known command on. Execute does nothing until the length fits the kind, then acts on
// m_flash, appends the answer and empties m_command for the next command.
constexpr std::size_t kWriteCommandBytes = 5 + 2048;  // "WF", address, data
constexpr std::size_t kReadCommandBytes = 7;          // "RF", address, length
// Command addresses count two-byte units: address 0x100 is byte offset 0x200 in the flash.
constexpr std::size_t kBytesPerAddress = 2;

// The address is sent high byte first, so 01 02 03 gives 0x010203. The command must already hold
// five bytes.
std::uint32_t Address(const std::vector<std::uint8_t>& command) {
    return (std::uint32_t{command[2]} << 16) | (std::uint32_t{command[3]} << 8) | command[4];
}

}  // namespace

LoaderModel::LoaderModel() {
    m_flash.fill(kErasedByte);
}

// Occurrences count from 1 across all writes, whatever their address. A second call for the same
// occurrence replaces the first.
void LoaderModel::WeakCell(int writeOccurrence, std::size_t offset, std::uint8_t flip) {
    m_weakCells[writeOccurrence] = {offset, flip};
}

void LoaderModel::ResetParser() {
    m_command.clear();
}

void LoaderModel::Receive(std::uint8_t byte, std::vector<std::uint8_t>& answer) {
    m_command.push_back(byte);
    if (m_command.size() == 1) {
        if (byte != 'G' && byte != 'W' && byte != 'R') {
            m_command.clear();  // not the start of a command: the loader skips it
        }
        return;
    }
    if (m_command.size() == 2) {
        const bool known = (m_command[0] == 'G' && byte == 'I') ||
                           (m_command[0] == 'W' && byte == 'F') ||
                           (m_command[0] == 'R' && byte == 'F');
        if (!known) {
            // In "GWF" the G is dropped when W arrives, and W stays as the start of a write
            // command.
            m_command.erase(m_command.begin());  // the second byte may start a command itself
            if (byte != 'G' && byte != 'W' && byte != 'R') {
                m_command.clear();
            }
            return;
        }
    }
    Execute(answer);
}

void LoaderModel::Execute(std::vector<std::uint8_t>& answer) {
    // Copied because m_command is empty by the time the kind is recorded below.
    const std::uint8_t kind = m_command[0];
    if (kind == 'G') {
        answer.insert(answer.end(), identifyAnswer.begin(), identifyAnswer.end());
        m_command.clear();
    } else if (kind == 'W' && m_command.size() == kWriteCommandBytes) {
        const std::uint32_t address = Address(m_command);
        const std::size_t start = std::size_t{address} * kBytesPerAddress;
        // The hook runs while the flash still holds its old content. Its span points into
        // m_command and is valid only during the call.
        if (beforeWrite) {
            beforeWrite(address, std::span<const std::uint8_t>(m_command).subspan(5, 2048));
        }
        // Data past the end of the flash is dropped, and the write is still answered with OK.
        for (std::size_t i = 0; i < 2048 && start + i < m_flash.size(); ++i) {
            m_flash[start + i] = m_command[5 + i];
        }
        // Recorded before the weak-cell lookup, so the first write looks up occurrence 1.
        m_writtenAddresses.push_back(address);
        const auto weak = m_weakCells.find(static_cast<int>(m_writtenAddresses.size()));
        if (weak != m_weakCells.end() && start + weak->second.first < m_flash.size() &&
            weak->second.first < 2048) {
            // The flip is an XOR on the stored byte: 0xF0 with flip 0x01 becomes 0xF1. OK is
            // answered all the same, so only reading back shows it.
            m_flash[start + weak->second.first] ^= weak->second.second;
        }
        answer.push_back('O');
        answer.push_back('K');
        m_command.clear();
    } else if (kind == 'R' && m_command.size() == kReadCommandBytes) {
        const std::size_t start = std::size_t{Address(m_command)} * kBytesPerAddress;
        // Length bytes 02 00 give 512, hence 2048 bytes of answer.
        const std::size_t length = 4 * ((std::size_t{m_command[5]} << 8) | m_command[6]);
        for (std::size_t i = 0; i < length; ++i) {
            answer.push_back(start + i < m_flash.size() ? m_flash[start + i] : kErasedByte);
        }
        m_command.clear();
    }
    if (m_command.empty()) {
        m_lastAnswered = static_cast<char>(kind);
    }
}

}  // namespace korvo
