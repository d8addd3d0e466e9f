// The board's update loader commands: identify ("GI"), block write ("WF") and block read-back
// with verify ("RF"), each checked against the loader's echo, and the way back into step with
// the loader when an exchange went wrong.
#pragma once

#include <array>
#include <cstdint>

#include "link/serial_link.h"
#include "protocol/loader_commands.h"
#include "protocol/loader_tracker.h"

namespace korvo {

class LoaderProtocol {
public:
    explicit LoaderProtocol(SerialLink& link) : m_link(link), m_state(link.state()) {}

    // Sends "GI" and reads the 4-byte answer into DeviceMajor, DeviceMinor and
    // AnswerMeansVersionOneTwo.
    void IdentifyDevice();
    // Writes the first 2048 bytes of BlockBuffer to DeviceAddress; LinkStatus ok when the loader
    // echoed the command and the data as sent and acknowledged them with "OK".
    void WriteBlock();
    // Reads back ReadBackUnits units of 4 bytes from DeviceAddress and compares them with
    // BlockBuffer; LinkStatus ok when the command came back as sent and the block is all there and
    // equal.
    void VerifyBlock();
    // Reads back ReadBackUnits units of 4 bytes from DeviceAddress into ReadBackBuffer without
    // comparing them with anything; LinkStatus ok when the command came back as sent and the block
    // is all there. For reading a board's blocks when nothing is known of what they hold.
    void ReadBlock();
    // Reads RxCount bytes into ReadBackBuffer and compares them with BlockBuffer.
    void ReceiveBlock();

private:
    enum class Compare { WithBlockBuffer, Nothing };
    // VerifyBlock, or ReadBlock when `compare` is Nothing.
    void ReadBack(Compare compare);
    // ReceiveBlock, comparing only when asked.
    void ReceiveReadBack(Compare compare);

    // The bytes the loader echoed during one exchange, in order, as far as the host saw them.
    struct EchoLog {
        std::array<std::uint8_t, kWriteHeaderBytes + kBlockBytes + 1> bytes{};
        std::size_t count = 0;
        void Append(const std::uint8_t* from, std::size_t n);
    };

    // After an exchange whose echo differed from what was sent: works out where the loader may
    // stand, both as its echo tells and as if it received just what was sent (the echo itself may
    // be what went wrong), completes whatever command either leaves open without opening a new
    // one, records what it may have programmed, and takes in whatever it still sends. A loader
    // that dropped its half-received command in the pause before the completion is followed
    // too: what it makes of the completion is recorded and completed in turn. Leaves LinkStatus
    // at LinkFault::TransferFailed.
    // `startAsOwed` tells that what arrived so far is the start of what the loader owed for the
    // bytes as sent: should nothing more arrive, the loader has only fallen silent.
    void Resynchronise(EchoLog& echo, const EchoLog& sent, bool startAsOwed);
    // After a loader fell silent part-way through an exchange: it gave no sign of receiving other
    // bytes than were sent, so it holds some start of them, at least as much as it echoed. Records
    // the writes that those starts, ended by the completion or by fillers, can make.
    void NoteWritesOfStartsAsSent(const EchoLog& echo, const EchoLog& sent);
    enum class FlushResult { InStep, Silent, Disagreed, DriverFailed };
    // Sends enough fillers to end any command the loader may be in, then drains the line. The
    // loader is idle and in step when their echo, and nothing else, comes back.
    FlushResult Flush();
    // Runs the flush owed since the loader fell silent, in rounds until its echo comes back
    // exact; true when nothing is owed. Anything but fillers coming back means the loader was not
    // where any account had it: every block counts as possibly programmed.
    bool BringBackInStep();
    // Resynchronise after the command in TxBuffer came back other than sent.
    void ResynchroniseCommand();
    // Sends the bytes that take both accounts of the loader one step back towards idle; returns
    // false when the driver failed. `heard` tells whether any byte came back.
    bool CompletePendingCommands(bool& heard);
    // The next byte of a completion, for a loader at `echoed` by its echo and at `sent` by the
    // bytes as sent.
    std::uint8_t CompletionByte(const LoaderTracker& echoed, const LoaderTracker& sent,
                                const AddressField& meant);
    // Replays `bytes` into `tracker` up to the end of the first command that answers, noting
    // any write that completes.
    void Replay(LoaderTracker& tracker, const std::uint8_t* bytes, std::size_t count);
    // Reads until the line is quiet, adding what arrives to `collect` when given one, for at most
    // a few reads more than `owed` bytes take; false when the driver failed.
    bool DrainLine(EchoLog* collect = nullptr, std::size_t owed = 0);
    // Sends the command in TxBuffer and checks its echo; true when it came back as sent. After
    // an echo that differed the loader is brought back into step (LinkStatus
    // LinkFault::TransferFailed); after a failed write nothing reached it (LinkStatus the
    // driver's).
    bool SendCommandInStep();
    // Appends what the last receive stored to `echo`.
    void LogReceived(EchoLog& echo);
    void NoteWrite(std::uint32_t address);
    // Records every block, the boot block included, as one the loader may have programmed.
    void MarkEveryBlock();
    // The image's own byte for flash offset `flashOffset`, or the erased value past the blocks
    // the update writes.
    std::uint8_t ImageByteAt(std::size_t flashOffset) const;

    SerialLink& m_link;
    UpdaterState& m_state;
    LoaderTracker m_echoed;  // the loader as its echo tells
    LoaderTracker m_sent;    // the loader as if it received just what was sent
    LoaderTracker m_forgot;  // the loader as if it dropped its command in the last pause
    std::size_t m_forgotAnswerBytes = 0;  // the most that loader may answer since that pause
    // Set while a completion is built when a filler went into a write that only one account shows.
    bool m_fillerMayBeWritten = false;
    // Set while a recovery follows nothing but silence: the loader holds some start of the bytes
    // as sent, so a filler that goes into a write goes into one that those starts can make.
    bool m_silentRecovery = false;
    // Set when a completion's echo came back other than sent.
    bool m_completionDisagreed = false;
    // Set when the loader fell silent in the middle of an exchange: before the next command it
    // is flushed back to idle, if it hears at all.
    bool m_flushOwed = false;
};

}  // namespace korvo
