// The emulated board's driver calls: bytes travel on two serial lines at 80 us a byte, the board
// echoes each byte it receives and then answers, reads wait up to the read time-out, and every
// call can be failed or its bytes edited by a test.
#include "board/emulated_board.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace korvo {

// Each driver call passes through Begin, which counts and records it and may fail it, and through
// Finish, which stores the returned status in that same record; the two listing calls skip both.
// FT_Write feeds the loader model and queues echoes and answers with the time each byte arrives,
// and FT_Read and FT_Purge take bytes off that queue. Values and arrival times lie in two parallel
// vectors behind one head index, so they must be changed together. The clock m_now moves when a
// read waits and, in RealTime pacing, also follows the wall clock at the start of a call.
const char* DriverCallName(DriverCall call) {
    switch (call) {
        case DriverCall::OpenEx:
            return "FT_OpenEx";
        case DriverCall::SetBaudRate:
            return "FT_SetBaudRate";
        case DriverCall::SetFlowControl:
            return "FT_SetFlowControl";
        case DriverCall::SetLatencyTimer:
            return "FT_SetLatencyTimer";
        case DriverCall::SetUSBParameters:
            return "FT_SetUSBParameters";
        case DriverCall::SetDataCharacteristics:
            return "FT_SetDataCharacteristics";
        case DriverCall::SetChars:
            return "FT_SetChars";
        case DriverCall::SetTimeouts:
            return "FT_SetTimeouts";
        case DriverCall::Purge:
            return "FT_Purge";
        case DriverCall::Write:
            return "FT_Write";
        case DriverCall::Read:
            return "FT_Read";
        case DriverCall::Close:
            return "FT_Close";
    }
    return "?";
}

EmulatedBoard::EmulatedBoard(Pacing pacing)
    : m_pacing(pacing), m_realStart(std::chrono::steady_clock::now()) {}

// The key pairs the kind of call with its number within that kind, so failing the second FT_Write
// leaves the first and all reads alone. Scripting the same key again replaces the status.
void EmulatedBoard::FailCall(DriverCall call, int occurrence, FtStatus status) {
    m_failures[{call, occurrence}] = status;
}

// A number of 0 means no unplugging, which both Begin and Unplugged test for. A number that has
// already passed takes effect at the next driver call, because Begin compares with >=.
void EmulatedBoard::UnplugAtCall(int callNumber, FtStatus status) {
    m_unplugAt = callNumber;
    m_unplugStatus = status;
}

void EmulatedBoard::LimitRead(int occurrence, std::uint32_t maxBytes) {
    m_readLimits[occurrence] = maxBytes;
}

void EmulatedBoard::ReadStatus(int occurrence, FtStatus status) {
    m_readStatuses[occurrence] = status;
}

void EmulatedBoard::EditEcho(int writeOccurrence, Edit edit) {
    m_echoEdits[writeOccurrence] = std::move(edit);
}

void EmulatedBoard::EditReceived(int writeOccurrence, Edit edit) {
    m_receivedEdits[writeOccurrence] = std::move(edit);
}

void EmulatedBoard::EditAnswer(char command, int occurrence, Edit edit) {
    m_answerEdits[{command, occurrence}] = std::move(edit);
}

// A binary search, so it relies on the arrival times never decreasing; `most` must not exceed
// Queued(). A byte arriving exactly at `time` counts: with arrivals at 80, 160 and 240, a time of
// 160 gives 2.
std::size_t EmulatedBoard::ArrivedBy(Clock time, std::size_t most) const {
    const auto first = m_rxArrivals.begin() + static_cast<std::ptrdiff_t>(m_rxHead);
    return static_cast<std::size_t>(
        std::upper_bound(first, first + static_cast<std::ptrdiff_t>(most), time) - first);
}

// Moves the head instead of erasing at each read, which would shift the whole queue every time.
// `n` must not exceed Queued().
void EmulatedBoard::DropQueued(std::size_t n) {
    m_rxHead += n;
    if (m_rxHead == m_rxValues.size()) {
        ClearQueue();
    } else if (m_rxHead >= 4096 && 2 * m_rxHead >= m_rxValues.size()) {
        // The used part is cut off once it is at least 4096 bytes and half of the vector, so an
        // erase never moves more bytes than it removes. With 10,000 bytes stored, a head of 4096
        // stays and a head of 5000 triggers the erase.
        const auto head = static_cast<std::ptrdiff_t>(m_rxHead);
        m_rxValues.erase(m_rxValues.begin(), m_rxValues.begin() + head);
        m_rxArrivals.erase(m_rxArrivals.begin(), m_rxArrivals.begin() + head);
        m_rxHead = 0;
    }
}

// m_boardLineFree is left alone: bytes queued afterwards still start only when the line has
// finished with the ones dropped here.
void EmulatedBoard::ClearQueue() {
    m_rxValues.clear();
    m_rxArrivals.clear();
    m_rxHead = 0;
}

void EmulatedBoard::AdvanceTo(Clock time) {
    // The maximum keeps the clock from running backwards when a read is met by bytes that arrived
    // before now.
    m_now = std::max(m_now, time);
    if (m_pacing == Pacing::RealTime) {
        std::this_thread::sleep_until(m_realStart + m_now);
    }
}

FtStatus EmulatedBoard::Begin(DriverCall call, FtHandle handle, std::vector<std::uint32_t> args) {
    ++m_callCount;
    const int occurrence = ++m_callsOfKind[call];
    // The hook runs before the fault tables are looked at, so a fault it scripts for this very
    // call still applies. It also runs before the wall clock is read, so time spent in it counts
    // in RealTime pacing.
    if (beforeCall) {
        beforeCall(call, m_callCount);
    }
    if (m_pacing == Pacing::RealTime) {
        // Time passed outside the driver too: the wire does not wait for the program.
        const auto elapsed =
            std::chrono::duration_cast<Clock>(std::chrono::steady_clock::now() - m_realStart);
        m_now = std::max(m_now, elapsed);
    }
    // The record is added before any check, so failed calls appear in the transcript too. Callers
    // then fill in the last record, which has to remain this call's until Finish.
    DriverRecord record{call, handle, std::move(args), {}, {}, kFtOk};
    m_transcript.push_back(std::move(record));

    // Unplugging is tested first and wins over a FailCall for the same call. It also closes the
    // port and loses the queued bytes, while a FailCall leaves both as they were.
    if (m_unplugAt != 0 && m_callCount >= m_unplugAt) {
        m_open = false;
        ClearQueue();
        return m_unplugStatus;
    }
    // A scripted failure comes before the handle checks, so a call that fails here is not counted
    // in m_staleHandleCalls whatever its handle.
    if (const auto failure = m_failures.find({call, occurrence}); failure != m_failures.end()) {
        return failure->second;
    }
    // An open has no handle yet. For the other calls a handle of 0 gets its own status and is not
    // counted as stale; a wrong handle, or the right one after closing, is.
    if (call != DriverCall::OpenEx) {
        if (handle == 0) {
            return kFtNoHandleStatus;
        }
        if (handle != kHandle || !m_open) {
            ++m_staleHandleCalls;
            return kFtInvalidHandle;
        }
    }
    return kFtOk;
}

FtStatus EmulatedBoard::Finish(FtStatus status) {
    m_transcript.back().status = status;
    return status;
}

// Enough for the settings calls, whose arguments are recorded but change nothing in the emulation:
// the byte time and read time-out stay kByteTime and kReadTimeout whatever is set.
FtStatus EmulatedBoard::SimpleCall(DriverCall call, FtHandle handle,
                                   std::vector<std::uint32_t> args) {
    return Finish(Begin(call, handle, std::move(args)));
}

template <typename ReadyAt>
void EmulatedBoard::QueueForHost(const std::vector<std::uint8_t>& bytes, ReadyAt readyAt) {
    // Answers run to 262,144 bytes: queued at once rather than byte by byte.
    const std::size_t at = m_rxArrivals.size();
    m_rxValues.insert(m_rxValues.end(), bytes.begin(), bytes.end());
    m_rxArrivals.resize(at + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A byte starts when it is ready and the line is free, whichever is later, and arrives one
        // byte time after that. Three bytes ready at 1000 on a free line arrive at 1080, 1160 and
        // 1240.
        m_boardLineFree = std::max(m_boardLineFree, readyAt(i)) + kByteTime;
        m_rxArrivals[at + i] = m_boardLineFree;
    }
    // A board that has died sends nothing more.
    const auto dead =
        std::find_if(m_rxArrivals.begin() + static_cast<std::ptrdiff_t>(at), m_rxArrivals.end(),
                     [this](Clock arrival) { return arrival > m_deathTime; });
    // Times only grow, so everything from the first late byte on is late as well and one cut is
    // enough. A byte arriving exactly at m_deathTime is kept. Both vectors are cut to the same
    // length to stay parallel.
    const auto kept = static_cast<std::size_t>(dead - m_rxArrivals.begin());
    m_rxArrivals.resize(kept);
    m_rxValues.resize(kept);
}

void EmulatedBoard::SendToHost(const std::vector<std::uint8_t>& bytes, Clock ready) {
    QueueForHost(bytes, [ready](std::size_t) { return ready; });
}

FtStatus EmulatedBoard::FT_OpenEx(const char* arg, std::uint32_t flags, FtHandle* handle) {
    FtStatus status = Begin(DriverCall::OpenEx, 0, {flags});
    // Set before the status is looked at, so a failed open also shows what it asked for.
    m_transcript.back().description = arg != nullptr ? arg : "";
    if (status != kFtOk) {
        return Finish(status);
    }
    bool known = false;
    if (arg != nullptr && flags == kFtOpenByDescription) {
        known = std::find(descriptions.begin(), descriptions.end(), arg) != descriptions.end();
    } else if (arg != nullptr && flags == kFtOpenBySerialNumber) {
        // An empty serial number stands for an adapter without one, which no open by serial number
        // can match.
        known = !serialNumber.empty() && serialNumber == arg;
    } else if (std::uint32_t location = 0; flags == kFtOpenByLocation) {
        known = ParseLocationId(arg, location) && location == locationId;
    }
    if (handle == nullptr || !known) {
        return Finish(kFtDeviceNotFound);
    }
    // Tested after the name, so an open for an unknown device reports not found even while the
    // port is in use.
    if (m_open) {
        return Finish(kFtDeviceNotOpened);  // one program at a time
    }
    m_open = true;
    *handle = kHandle;
    // The banner is copied from m_banner, not used up, so each successful open sends it again,
    // starting at the current time.
    ClearQueue();
    SendToHost(m_banner, m_now);
    return Finish(kFtOk);
}

FtStatus EmulatedBoard::FT_CreateDeviceInfoList(std::uint32_t* count) {
    if (count == nullptr) {
        return kFtOtherError;
    }
    *count = Unplugged() ? 0 : 1;
    return kFtOk;
}

FtStatus EmulatedBoard::FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                               std::uint32_t* type, std::uint32_t* id,
                                               std::uint32_t* location, char* serial,
                                               char* description, FtHandle* handle) {
    if (index != 0 || Unplugged()) {
        return kFtDeviceNotFound;
    }
    // Each numeric output and the handle may be null when the caller does not want it.
    if (flags != nullptr) {
        *flags = m_open ? kFtFlagOpened : 0;
    }
    if (type != nullptr) {
        *type = kDeviceType;
    }
    if (id != nullptr) {
        *id = kUsbId;
    }
    if (location != nullptr) {
        *location = locationId;
    }
    CopyDeviceText(serialNumber, serial, kFtSerialNumberBytes);
    // A test may empty `descriptions`, and front() on an empty vector is undefined, hence the
    // empty text in that case.
    CopyDeviceText(descriptions.empty() ? std::string() : descriptions.front(), description,
                   kFtDescriptionBytes);
    if (handle != nullptr) {
        *handle = m_open ? kHandle : 0;
    }
    return kFtOk;
}

FtStatus EmulatedBoard::FT_SetBaudRate(FtHandle handle, std::uint32_t bitsPerSecond) {
    return SimpleCall(DriverCall::SetBaudRate, handle, {bitsPerSecond});
}

FtStatus EmulatedBoard::FT_SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                                          std::uint8_t xoff) {
    return SimpleCall(DriverCall::SetFlowControl, handle, {flow, xon, xoff});
}

FtStatus EmulatedBoard::FT_SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    return SimpleCall(DriverCall::SetLatencyTimer, handle, {milliseconds});
}

FtStatus EmulatedBoard::FT_SetUSBParameters(FtHandle handle, std::uint32_t inTransferBytes,
                                            std::uint32_t outTransferBytes) {
    return SimpleCall(DriverCall::SetUSBParameters, handle, {inTransferBytes, outTransferBytes});
}

FtStatus EmulatedBoard::FT_SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                                  std::uint8_t stopBits, std::uint8_t parity) {
    return SimpleCall(DriverCall::SetDataCharacteristics, handle, {wordLength, stopBits, parity});
}

FtStatus EmulatedBoard::FT_SetChars(FtHandle handle, std::uint8_t eventChar,
                                    std::uint8_t eventEnable, std::uint8_t errorChar,
                                    std::uint8_t errorEnable) {
    return SimpleCall(DriverCall::SetChars, handle,
                      {eventChar, eventEnable, errorChar, errorEnable});
}

FtStatus EmulatedBoard::FT_SetTimeouts(FtHandle handle, std::uint32_t readMilliseconds,
                                       std::uint32_t writeMilliseconds) {
    return SimpleCall(DriverCall::SetTimeouts, handle, {readMilliseconds, writeMilliseconds});
}

FtStatus EmulatedBoard::FT_Purge(FtHandle handle, std::uint32_t mask) {
    const FtStatus status = Begin(DriverCall::Purge, handle, {mask});
    if (status == kFtOk) {
        // What has reached the adapter is dropped; bytes still on the wire arrive later.
        DropQueued(ArrivedBy(m_now, Queued()));
    }
    return Finish(status);
}

FtStatus EmulatedBoard::FT_Write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t count,
                                 std::uint32_t* written) {
    // The same number Begin is about to give this call, worked out beforehand because Begin
    // returns only a status. Writes that fail in Begin use up a number too, so edits scripted by
    // occurrence must count them.
    const int occurrence = m_callsOfKind[DriverCall::Write] + 1;
    const FtStatus status = Begin(DriverCall::Write, handle, {count});
    if (status != kFtOk) {
        return Finish(status);
    }
    const std::vector<std::uint8_t> bytes(buffer, buffer + count);
    // The transcript keeps what the program wrote, before any scripted edit changes it.
    if (m_recordBytes) {
        m_transcript.back().bytes = bytes;
    }
    if (written != nullptr) {
        *written = count;
    }

    // The board takes each byte as it arrives on the host line and echoes it; an answer follows
    // the echo of the byte that completed its command, before the echo of any byte after it.
    std::vector<std::uint8_t> arriving = bytes;
    // This edit comes before the echo is copied, so the echo carries the changed bytes. It may
    // also change their number, which is why the timing below uses arriving.size() and not
    // `count`.
    if (const auto edit = m_receivedEdits.find(occurrence); edit != m_receivedEdits.end()) {
        edit->second(arriving);
    }
    std::vector<std::uint8_t> echo = arriving;
    // An answer goes on the line right after the echo of the byte that completed its command.
    struct Answer {
        char kind;
        std::vector<std::uint8_t> bytes;
        std::size_t afterEcho;  // echo bytes that go before it
        Clock ready;
    };
    std::vector<Answer> answers;
    // Bytes go out after those of earlier writes. With the clock at 1000 and the line busy until
    // 1400, two bytes arrive at 1480 and 1560.
    Clock arrival = std::max(m_hostLineFree, m_now);
    for (std::size_t i = 0; i < arriving.size(); ++i) {
        const std::uint8_t byte = arriving[i];
        arrival += kByteTime;
        // `arrival` has already moved on, so the line stays occupied for the byte. Its echo is
        // still in `echo`, but QueueForHost cuts it off because it would arrive after the death.
        if (arrival > m_deathTime) {
            continue;  // the wire still carries the byte; nothing takes it
        }
        // Tested before the byte is handed over, so the byte that ends the pause is read as the
        // start of a new command. The pause must be longer than forgetPause: with 100,000 us, a
        // gap of exactly that keeps the command.
        if (forgetsAfterPause && m_loader.midCommand() &&
            arrival - m_lastLoaderByte > forgetPause) {
            m_loader.ResetParser();
            ++m_forgottenCommands;
        }
        m_lastLoaderByte = arrival;
        std::vector<std::uint8_t> answer;
        m_loader.Receive(byte, answer);
        if (!answer.empty()) {
            // For "GI" the second byte, at index 1, completes the command, so afterEcho is 2 and
            // both echoes go first. The kind is taken now because a later command in the same
            // write would replace lastAnswered().
            answers.push_back({m_loader.lastAnswered(), std::move(answer), i + 1, arrival});
        }
    }
    m_hostLineFree = arrival;

    if (const auto edit = m_echoEdits.find(occurrence); edit != m_echoEdits.end()) {
        edit->second(echo);
    }
    const auto sent = arriving.size();
    // One byte time before the first byte arrives, so byte k, counted from 0, arrives k + 1 byte
    // times later. Three bytes sent from 1000 end at 1240, which gives 1000 here.
    const Clock firstArrival = arrival - kByteTime * static_cast<std::int64_t>(sent);
    // Each byte of the echo is ready as its byte arrives (an added one with the last).
    std::size_t echoed = 0;
    // Sends the echo bytes from `echoed` up to `upTo` and remembers how far it got, so that the
    // answers can be placed between the pieces.
    const auto queueEcho = [&](std::size_t upTo) {
        if (upTo <= echoed) {
            return;
        }
        const std::vector<std::uint8_t> part(echo.begin() + static_cast<std::ptrdiff_t>(echoed),
                                             echo.begin() + static_cast<std::ptrdiff_t>(upTo));
        // The lambda's index counts within this piece, so `first` turns it into a position in the
        // whole echo. With 2 bytes sent and an echo of 3, the third gets min(3, 2) and is ready
        // with the second.
        const std::size_t first = echoed;
        QueueForHost(part, [&](std::size_t i) {
            return firstArrival +
                   kByteTime * static_cast<std::int64_t>(std::min(first + i + 1, sent));
        });
        echoed = upTo;
    };
    for (Answer& answer : answers) {
        // An edit may have made the echo shorter than the position recorded for the answer.
        queueEcho(std::min(answer.afterEcho, echo.size()));
        // Answers are numbered per command letter across all writes, and the number moves on
        // whether or not an edit is scripted for it.
        const int answerOccurrence = ++m_answersOfKind[answer.kind];
        if (const auto edit = m_answerEdits.find({answer.kind, answerOccurrence});
            edit != m_answerEdits.end()) {
            edit->second(answer.bytes);
        }
        SendToHost(answer.bytes, answer.ready);
        // m_boardLineFree is now the time the answer's last byte arrives, so the answer itself
        // survives and whatever is queued after it is cut. The minimum keeps an earlier death set
        // by DieAt. The initial occurrence of 0 never matches, since answers count from 1.
        if (m_deathAfter == std::pair{answer.kind, answerOccurrence}) {
            m_deathTime = std::min(m_deathTime, m_boardLineFree);
        }
    }
    // The echo after the last answer, or all of it when no command was completed.
    queueEcho(echo.size());
    return Finish(kFtOk);
}

FtStatus EmulatedBoard::FT_Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t count,
                                std::uint32_t* received) {
    const int occurrence = m_callsOfKind[DriverCall::Read] + 1;
    const FtStatus status = Begin(DriverCall::Read, handle, {count});
    if (status != kFtOk) {
        return Finish(status);
    }
    // The limit lowers `count` itself, so the read counts as satisfied once that many bytes are
    // there. A read of 100 limited to 10 ends when the tenth byte arrives and does not wait for
    // the time-out.
    if (const auto limit = m_readLimits.find(occurrence); limit != m_readLimits.end()) {
        count = std::min(count, limit->second);
    }
    const Clock deadline = m_now + kReadTimeout;
    // A full read ends when its last byte arrives, a short one at the deadline. With bytes at 80
    // and 160 and the clock at 0, a read of 2 ends at 160, while a read of 3 ends at 250,000 and
    // delivers 2. The test for count > 0 protects the index, as a read of nothing has no last
    // byte.
    const std::size_t available = ArrivedBy(deadline, std::min<std::size_t>(count, Queued()));
    AdvanceTo(available == count && count > 0 ? m_rxArrivals[m_rxHead + available - 1] : deadline);
    std::copy_n(m_rxValues.begin() + static_cast<std::ptrdiff_t>(m_rxHead), available, buffer);
    DropQueued(available);
    if (received != nullptr) {
        *received = static_cast<std::uint32_t>(available);
    }
    if (m_recordBytes) {
        m_transcript.back().bytes.assign(buffer, buffer + available);
    }
    // Looked up only once the bytes are delivered and the clock has moved, so the status changes
    // nothing but the result. A FailCall for the same read has returned long before.
    const auto scripted = m_readStatuses.find(occurrence);
    return Finish(scripted != m_readStatuses.end() ? scripted->second : kFtOk);
}

FtStatus EmulatedBoard::FT_Close(FtHandle handle) {
    const FtStatus status = Begin(DriverCall::Close, handle, {});
    // A close that a FailCall fails leaves the port open, so a following open is refused. After a
    // successful close the handle is stale, and closing again is counted as such.
    if (status == kFtOk) {
        m_open = false;
        ClearQueue();
    }
    return Finish(status);
}

}  // namespace korvo
