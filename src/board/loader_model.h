// A model of the Korvo board's resident update loader: its flash and how it answers the
// "GI", "WF" and "RF" commands, byte by byte, with no notion of time or of the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "protocol/loader_commands.h"
#include "state/flash_layout.h"

namespace korvo {

// What the loader's protocol leaves open, as choices of the model. The defaults are the ones the
// model has always made.
struct LoaderChoices {
    // A write or read that runs past the flash's end stops there (a read answers the erased value
    // for it), or the loader's address counter wraps to the flash's start; an address past 65,535
    // then wraps too.
    bool wrapsAtFlashEnd = false;
    // A read of length 0 answers nothing, or 65,536 units, as a 16-bit count taken one down before
    // it is tested would give.
    bool zeroLengthReadWraps = false;
    // A letter followed by a byte that is not its partner: that byte may open a command itself, or
    // it is dropped with the letter.
    bool strayPartnerDropped = false;
};

class LoaderModel {
public:
    LoaderModel();

    LoaderChoices choices;

    // Takes one byte from the host and appends whatever the loader sends in answer (not the
    // echo, which the wire adds) to `answer`.
    void Receive(std::uint8_t byte, std::vector<std::uint8_t>& answer);
    // Forgets a partly received command, as the loader does when the host falls silent.
    void ResetParser();
    // A flash cell that does not take its value: the n-th accepted write (counted from 1) stores
    // its byte `offset` XOR `flip`, though its echo and "OK" are as usual.
    void WeakCell(int writeOccurrence, std::size_t offset, std::uint8_t flip);

    // Runs before an accepted "WF" changes the flash, with its device address and its data.
    std::function<void(std::uint32_t address, std::span<const std::uint8_t> data)> beforeWrite;

    // The four bytes answered to "GI": "JD", byte 3, then the version (major and minor nibbles).
    std::array<std::uint8_t, kIdentifyAnswerBytes> identifyAnswer{kIdentifyMagic[0],
                                                                  kIdentifyMagic[1], 0x00, 0x17};

    std::array<std::uint8_t, kFlashBytes>& flash() { return m_flash; }
    const std::array<std::uint8_t, kFlashBytes>& flash() const { return m_flash; }
    // Device addresses of the accepted "WF" commands, in the order they were written.
    const std::vector<std::uint32_t>& writtenAddresses() const { return m_writtenAddresses; }
    // True while a command has begun and not yet been answered.
    bool midCommand() const { return !m_command.empty(); }
    // The first letter of the command answered last ('G', 'W' or 'R'), 0 before any.
    char lastAnswered() const { return m_lastAnswered; }
    // Letters dropped with a stray partner that is a command letter itself: where a loader
    // that lets such a partner open its command would be in the middle of one, this one is idle.
    int droppedLetterPairs() const { return m_droppedLetterPairs; }

private:
    void Execute(std::vector<std::uint8_t>& answer);
    // The flash cell that offset `flashOffset` of a command reaches, if any.
    std::optional<std::size_t> Cell(std::size_t flashOffset) const;

    std::array<std::uint8_t, kFlashBytes> m_flash{};
    std::vector<std::uint8_t> m_command;  // bytes of the command being received
    std::vector<std::uint32_t> m_writtenAddresses;
    std::map<int, std::pair<std::size_t, std::uint8_t>> m_weakCells;
    char m_lastAnswered = 0;
    int m_droppedLetterPairs = 0;
};

}  // namespace korvo
