// The program's one state record: every field that the link, the loader protocol, the image
// and the update procedures hand to each other, with the sizes of its fixed buffers.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "state/flash_layout.h"

namespace korvo {

inline constexpr std::size_t kTextBufferBytes = 4096;  // TxBuffer and RxBuffer, always full length
inline constexpr std::uint8_t kBlank = 0x20;           // what fills a text buffer past its text
inline constexpr std::size_t kScrambledBytes =
    4 * kImageBytes;  // 524,320: four stored bytes per image byte
// BlockBuffer and ReadBackBuffer: a block and one spare byte after it. An exchange that ran one
// byte long would send or compare the spare byte, which the tests catch, rather than read past
// the buffer.
inline constexpr std::size_t kBlockWithSpareBytes = kBlockBytes + 1;

using TextBuffer = std::array<std::uint8_t, kTextBufferBytes>;

// Stores `text` at the start of `buffer` and fills the rest with blanks; text past the buffer's
// length is cut off.
inline void StorePadded(TextBuffer& buffer, std::span<const std::uint8_t> text) {
    const std::size_t n = std::min(text.size(), buffer.size());
    std::copy_n(text.begin(), n, buffer.begin());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), kBlank);
}

inline void StorePadded(TextBuffer& buffer, std::string_view text) {
    StorePadded(buffer, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline TextBuffer BlankText() {
    TextBuffer buffer;
    buffer.fill(kBlank);
    return buffer;
}

// The program's own finding about the link's last exchange, which no driver status states.
enum class LinkFault : std::uint8_t {
    None,
    TransferFailed,  // a receive ended short, or a reply or read-back was not the one expected
};

// How the link's last operation ended: the FT_STATUS that the driver's last call returned, passed
// on unchanged (0 = FT_OK), and beside it the program's own finding. Only {FT_OK, None} is a
// success; a receive whose reads all arrived with FT_IO_ERROR (4) still counts as a failure.
struct LinkResult {
    std::uint32_t ftStatus = 0;
    LinkFault fault = LinkFault::None;

    // What the driver returned, with no finding of the program's own.
    static constexpr LinkResult Driver(std::uint32_t status) { return {status, LinkFault::None}; }

    constexpr bool ok() const { return ftStatus == 0 && fault == LinkFault::None; }
    constexpr bool transferFailed() const { return fault == LinkFault::TransferFailed; }
    // The driver's own call failed, rather than the program finding the transfer wrong.
    constexpr bool driverFailed() const { return fault == LinkFault::None && ftStatus != 0; }
    bool operator==(const LinkResult&) const = default;
};

// How the last start-up, device check or flash ended, recorded where its box (or "Flash
// Complete!") is shown, so that a front-end learns it without reading the window's words.
enum class UpdateOutcome : std::uint8_t {
    None,               // under way, or ended without a box (the device check passed)
    Done,               // the flash completed
    NoAdapter,          // the link could not be opened
    NotInUpdateMode,    // the board did not answer the identify
    ConnectionFailure,  // the device check's exchanges failed
    ImageRefused,       // the image failed its header's check
    WriteFailed,      // a block's write failed; the boot block is as it was or as the image has it
    VerifyFailed,     // a block's read-back failed; likewise
    BootBlockAtRisk,  // a failure that may have left the boot block foreign: do not power off
};

struct UpdaterState {
    // Serial link.
    std::uint32_t LinkHandle = 0;  // 0 = no link
    LinkResult LinkStatus;         // anything but LinkResult{} is a failure
    TextBuffer TxBuffer = BlankText();
    TextBuffer RxBuffer = BlankText();
    std::int32_t TxCount = 0;
    std::int32_t RxCount = 0;
    bool ReadTimedOut = false;
    bool ReadFailed = false;

    // The device's firmware version from its identify answer. AnswerMeansVersionOneTwo is set
    // when the last complete answer was the one that stands for version 1.2 (see
    // kVersionOneTwoMarker); start-up then shows 1.2.
    std::uint8_t DeviceMajor = 0;
    std::uint8_t DeviceMinor = 0;
    bool AnswerMeansVersionOneTwo = false;

    // The carried firmware image.
    std::int16_t ImageResourceId = 0;
    std::array<std::uint8_t, kImageBytes> ImageBuffer{};
    std::array<std::uint8_t, kScrambledBytes> ScrambledImage{};
    std::uint8_t ImageMajor = 0;
    std::uint8_t ImageMinor = 0;
    bool UpdateError = false;

    // Block exchange and flash sequence.
    std::array<std::uint8_t, kBlockWithSpareBytes> BlockBuffer{};
    std::array<std::uint8_t, kBlockWithSpareBytes> ReadBackBuffer{};
    std::int32_t ReadBackUnits = 0;  // a read-back's length in the read command's 4-byte units
    std::int32_t ImageOffset = 0;
    std::int32_t DeviceAddress = 0;
    std::int32_t RetriesLeft = 0;

    // Exchanges that went wrong. StrayWriteBlocks has bit k set when the loader may have programmed
    // device addresses 1024k to 1024k + 1023 with something the host did not mean for them;
    // LoaderOutOfStep is set when an echo showed that the loader received other bytes than were
    // sent. Both are set by the loader protocol and cleared only by the flash sequence and the
    // read-back.
    std::uint64_t StrayWriteBlocks = 0;
    bool LoaderOutOfStep = false;
    // Set when the last exchange failed because the loader fell silent, or the adapter failed,
    // with nothing else wrong: the board stopped answering. Cleared as each exchange begins.
    bool LoaderFellSilent = false;
    // What the last flash or read-back went through: the attempts at a block that failed, and
    // how many blocks it wrote more than once. Cleared as each begins.
    std::int32_t FailedAttempts = 0;
    std::int32_t BlocksWrittenAgain = 0;
    // How the last operation ended, and the block its last exchange was for (-1 before any).
    UpdateOutcome Outcome = UpdateOutcome::None;
    std::int32_t WorkingBlock = -1;
};

}  // namespace korvo
