// The command line's own texts: what korvo-flash says where the window has no words of its own
// (file errors, the read-back's outcomes, Ctrl-C). The outcomes of the start-up, the device
// check and the flash are the window's texts (texts/user_texts.h).
#pragma once

#include <string_view>

namespace korvo::cli {

// Keeps fixed English wording as compile-time constants, with no logic of its own. Some entries
// are whole messages, while others are fragments that need a file name, a number or a reason put
// before or after them; their spaces and colons at the ends are part of the text. Being inline,
// the constants can be included in several source files and remain one definition.
inline constexpr std::string_view kProgramName = "korvo-flash";

inline constexpr std::string_view kDescription =
    "korvo-flash updates the firmware of the Korvo device board over an FTDI USB-to-serial "
    "adapter, as the Korvo Firmware Updater window does, from the command line. It can also "
    "compare the board with an image, keep a copy of the board's firmware in a file, and write "
    "such a copy back.";

// Laid out by hand with its own line breaks and indents, so a changed line must be wrapped and
// aligned here. The numbers are a promise to scripts and have to agree with the codes the program
// returns.
inline constexpr std::string_view kExitCodes =
    "Options of the commands:\n"
    "  --image FILE  info, write, verify: use the image in FILE instead of the carried one, in\n"
    "                its plain form (131,080 bytes) or its scrambled form (524,320 bytes)\n"
    "  --force       backup: replace FILE when it exists\n"
    "--json and --trace FILE are taken before or after the command word.\n"
    "\n"
    "Exit codes:\n"
    "  0    done; for verify: every block equals the image\n"
    "  1    the write, read or verify failed; the boot block holds its earlier content or the\n"
    "       image's\n"
    "  2    usage error\n"
    "  3    no adapter found, or the adapter is in use by another program\n"
    "  4    the board did not answer the identify (not in update mode), or the adapter went\n"
    "       away\n"
    "  5    an image file was refused, or the backup's file exists and --force was not given\n"
    "  6    verify found blocks that differ\n"
    "  7    failed with the boot block at risk: DO NOT POWER OFF the board, run the update\n"
    "       again\n"
    "  130  stopped by Ctrl-C before anything was written, or during a backup or verify\n"
    "\n"
    "Messages go to stderr, data (versions, differing blocks, --json events) to stdout.\n"
    "Ctrl-C during write or restore does not cut the update short: it runs to its end.";

// Image files.
inline constexpr std::string_view kNoSuchFile = "no such file";
// Written without a subject, like its neighbours: the name of the file has to come first.
inline constexpr std::string_view kIsAFolder = "is a folder, not an image file";
// The reason follows the colon directly, hence the space at the end.
inline constexpr std::string_view kCannotRead = "cannot be read: ";
inline constexpr std::string_view kIsEmpty = "is empty";
// Starts with a space because the actual length goes in front. The scrambled form is exactly four
// times the plain one: 4 x 131,080 = 524,320.
inline constexpr std::string_view kWrongLength =
    " bytes long; an image file is 131,080 bytes (plain) or 524,320 bytes (scrambled)";
inline constexpr std::string_view kBadHeader = "is not a Korvo firmware image: ";
inline constexpr std::string_view kBackupExists = "exists already; give --force to replace it";
inline constexpr std::string_view kBackupNotWritable = "cannot be written: ";

// Outcomes of the read-back.
inline constexpr std::string_view kVerifyEqual = "Verify: every block equals the image.";
// What differs goes in front of this text.
inline constexpr std::string_view kVerifyDiffers = " differ from the image.";
// The block goes directly after the space at the end.
inline constexpr std::string_view kReadFailed = "Read failure: block ";
inline constexpr std::string_view kBackupWritten = "Backup written to ";

// Ctrl-C.
inline constexpr std::string_view kStopped = "Stopped by Ctrl-C.";
// Claims more than kStopped does, so it fits only a run that has written nothing.
inline constexpr std::string_view kStoppedNothingWritten =
    "Stopped by Ctrl-C; nothing was written to the board.";
inline constexpr std::string_view kFinishingUpdate =
    "Ctrl-C: the update is not stopped halfway, which would leave the board unusable; it "
    "finishes first.";

}  // namespace korvo::cli
