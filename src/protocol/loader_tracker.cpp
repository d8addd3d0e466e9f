// The loader's framing replayed on the host: a command opens with "GI", "WF" or "RF"; any other
// byte is skipped; a letter without its partner is dropped, the partner possibly opening a new
// command; "GI" is complete at once, "RF" after 7 bytes, "WF" after 5 + 2048.
#include "protocol/loader_tracker.h"

#include "protocol/loader_commands.h"
#include "state/updater_state.h"

namespace korvo {
namespace {

bool OpensCommand(std::uint8_t byte) {
    return byte == kIdentifyCommand[0] || byte == kWriteCommand[0] || byte == kReadCommand[0];
}

}  // namespace

void LoaderTracker::Reset() {
    *this = LoaderTracker{};
}

std::uint32_t LoaderTracker::writeAddress() const {
    return DecodeAddress(m_address);
}

// Counts from m_count, which includes the two letters: with "WF" and three address bytes in,
// m_count is 5 and 2048 bytes are still missing. After a single letter, 1 is the least that can
// finish a command, since a partner that does not fit finishes nothing.
std::size_t LoaderTracker::missing() const {
    switch (m_phase) {
        case Phase::Idle:
            return 0;
        case Phase::Letter:
            return 1;
        case Phase::WriteHeader:
        case Phase::WriteData:
            return kWriteHeaderBytes + kBlockBytes - m_count;
        case Phase::ReadHeader:
            return kReadCommandBytes - m_count;
    }
    return 0;
}

std::size_t LoaderTracker::dataReceived() const {
    return m_phase == Phase::WriteData ? m_count - kWriteHeaderBytes : 0;
}

// m_count is the position in the command of the byte being fed, so each phase uses it as an index
// before raising it. The pending answer stays set through later bytes until ClearAnswerPending or
// Reset, so a caller that wants to tell answers apart must clear it between commands.
std::optional<std::uint32_t> LoaderTracker::Feed(std::uint8_t byte) {
    switch (m_phase) {
        case Phase::Idle:
            if (OpensCommand(byte)) {
                m_phase = Phase::Letter;
                m_letter = byte;
                m_count = 1;
            }
            return std::nullopt;
        case Phase::Letter:
            if (m_letter == kIdentifyCommand[0] && byte == kIdentifyCommand[1]) {
                m_phase = Phase::Idle;
                m_count = 0;
                m_answerPending = true;
                m_answerBytes = kIdentifyAnswerBytes;
            } else if (m_letter == kWriteCommand[0] && byte == kWriteCommand[1]) {
                m_phase = Phase::WriteHeader;
                m_count = 2;
            } else if (m_letter == kReadCommand[0] && byte == kReadCommand[1]) {
                m_phase = Phase::ReadHeader;
                m_count = 2;
            } else if (OpensCommand(byte)) {
                // m_count stays 1 and the phase stays Letter: in "GWF" the W replaces the G, and
                // the F then starts a write.
                m_letter = byte;  // the partner that did not fit opens a command of its own
            } else {
                m_phase = Phase::Idle;
                m_count = 0;
            }
            return std::nullopt;
        case Phase::WriteHeader:
            m_address[m_count - kAddressPosition] = byte;
            if (++m_count == kWriteHeaderBytes) {
                m_phase = Phase::WriteData;
            }
            return std::nullopt;
        case Phase::WriteData:
            if (++m_count == kWriteHeaderBytes + kBlockBytes) {
                m_phase = Phase::Idle;
                m_count = 0;
                m_answerPending = true;
                m_answerBytes = kAcknowledgementBytes;
                // The address outlives the return to Idle, because m_address changes only when
                // another write header arrives or on Reset.
                return writeAddress();
            }
            return std::nullopt;
        case Phase::ReadHeader:
            // The read's address bytes are counted but not stored; only the two length bytes at
            // the end are needed to size the answer.
            if (m_count >= kReadLengthPosition) {
                m_length[m_count - kReadLengthPosition] = byte;
            }
            if (++m_count == kReadCommandBytes) {
                m_phase = Phase::Idle;
                m_count = 0;
                m_answerPending = true;
                const std::uint32_t units = DecodeReadLength(m_length[0], m_length[1]);
                // A length of 1 gives 4 bytes, and a length of 0 gives the largest answer, 4 *
                // 65,536 = 262,144 bytes.
                m_answerBytes = kReadUnitBytes * (units == 0 ? kReadLengthLimit : units);
            }
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace korvo
