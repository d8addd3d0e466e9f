// Follows the update loader's command parser byte by byte from what it echoed, so the host knows
// where the loader stands after an exchange went wrong: idle, or part-way into which command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvo {

class LoaderTracker {
public:
    enum class Phase {
        Idle,         // waiting for the first letter of a command
        Letter,       // one command letter received, waiting for its partner
        WriteHeader,  // "WF" and fewer than three address bytes
        WriteData,    // "WF", the address, and fewer than 2048 data bytes
        ReadHeader,   // "RF" and fewer than five address and length bytes
    };

    // Starts over from an idle loader.
    void Reset();
    // One byte as the loader received it. Returns the device address of a write that this byte
    // completed (the loader programs it now), as the command carried it.
    std::optional<std::uint32_t> Feed(std::uint8_t byte);

    Phase phase() const { return m_phase; }
    bool idle() const { return m_phase == Phase::Idle; }
    bool writing() const { return m_phase == Phase::WriteHeader || m_phase == Phase::WriteData; }
    // Bytes still needed to finish the current command.
    std::size_t missing() const;
    // The bytes of the current command received so far, its letters included.
    std::size_t received() const { return m_count; }
    // The pending write's address bytes so far (WriteHeader) or its whole address (WriteData).
    const std::array<std::uint8_t, 3>& addressBytes() const { return m_address; }
    std::uint32_t writeAddress() const;
    // Data bytes of the pending write received so far.
    std::size_t dataReceived() const;
    // True after a command whose answer the loader sends has been completed (identify, read).
    bool answerPending() const { return m_answerPending; }
    void ClearAnswerPending() { m_answerPending = false; }
    // The most bytes the loader may send in answer to the command that set answerPending: a
    // read of length 0 counts as 65,536 units, as a loader whose count wraps takes it.
    std::size_t answerBytes() const { return m_answerBytes; }

private:
    Phase m_phase = Phase::Idle;
    std::uint8_t m_letter = 0;
    std::size_t m_count = 0;
    std::array<std::uint8_t, 3> m_address{};
    std::array<std::uint8_t, 2> m_length{};
    bool m_answerPending = false;
    std::size_t m_answerBytes = 0;
};

}  // namespace korvo
