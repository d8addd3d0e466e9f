// Every text the user sees, exact to the blank: the window's title, captions and boxes, the
// device check's and the flash's status lines and boxes, the progress bar's words, and
// korvo-flash's own help and messages. A translation would replace this header.
#pragma once

#include <array>
#include <string_view>

namespace korvo {

// --- The window.
inline constexpr std::string_view kApplicationTitle = "Korvo Firmware Updater";
inline constexpr std::string_view kWindowTitlePrefix = "Korvo Firmware Updater v";

// The buttons' captions, in the order of the Button enumeration (runtime/window_services.h).
inline constexpr std::array<std::string_view, 4> kButtonCaptions{"Find Device", "Flash Device",
                                                                 "Abort Flash", "Ok!"};
inline constexpr std::string_view kProgressToolTip =
    "This bar shows the current progress of an operation.";

// The progress bar's text: "42 %", or "42 %  ·  0:12 left" once the time left is known.
inline constexpr std::string_view kPercentSuffix = " %";
inline constexpr std::string_view kTimeLeftSeparator = "  \u00B7  ";
// The phrase after the minutes and seconds left: "0:12 left".
inline constexpr std::string_view kTimeLeftSuffix = " left";

// Start-up.
inline constexpr std::string_view kAlreadyRunningSuffix = " already running! ";
inline constexpr std::string_view kNoLinkText = "Serial Link interface not found!";
inline constexpr std::string_view kNoLinkTitle = "USB Error!";
inline constexpr std::string_view kNotInUpdateModeText = "Korvo not in update mode! ";

// The complete state.
inline constexpr std::string_view kFlashCompleteText = "Flash Complete!";

// --- The device check.
inline constexpr std::string_view kDeviceName = "Korvo";
inline constexpr std::string_view kConnectionFailureText = "USB Connection Failure!";
inline constexpr std::string_view kConnectionFailureTitle = "USB Error";
inline constexpr std::string_view kNotSupportedText =
    "Device not currently supported for upgrading!";
inline constexpr std::string_view kNotSupportedTitle = "Device not supported!";
inline constexpr std::string_view kFirmwarePrefix = "Firmware: v";
inline constexpr std::string_view kUpgradingToInfix = "  -  Upgrading to: v";

// --- The flash sequence.
inline constexpr std::string_view kFlashingText = "Flashing device...";
inline constexpr std::string_view kWriteFailureTitle = "Write Failure!";
inline constexpr std::string_view kVerifyFailureTitle = "Verify Failure!";
inline constexpr std::string_view kWriteFailureText =
    "Device write error! Data is corrupted!  Re-try update!";
inline constexpr std::string_view kVerifyFailureText =
    "Device verify error!  Data is corrupted!  Re-try update!";
inline constexpr std::string_view kFinalWriteFailureText =
    "Step 3 - Device write error!  Data is corrupted!  ** DO NOT POWER OFF BOARD!! **  Re-try "
    "update!";
inline constexpr std::string_view kFinalVerifyFailureText =
    "Device verify error!  Data is corrupted!  ** DO NOT POWER OFF BOARD!! **  Re-try update!";

// korvo-flash's own texts: what the command line says where the window has no words of its own
// (its help, file errors, the read-back's outcomes, Ctrl-C). Its outcomes of the start-up, the
// device check and the flash are the window's texts above.
namespace cli {
inline constexpr std::string_view kProgramName = "korvo-flash";

inline constexpr std::string_view kDescription =
    "korvo-flash updates the firmware of the Korvo device board over an FTDI USB-to-serial "
    "adapter, as the Korvo Firmware Updater window does, from the command line. It can also "
    "compare the board with an image, keep a copy of the board's firmware in a file, and write "
    "such a copy back.";

inline constexpr std::string_view kExitCodes =
    "Options of the commands:\n"
    "  --image FILE  info, write, verify: use the image in FILE instead of the carried one, in\n"
    "                its plain form (131,080 bytes) or its scrambled form (524,320 bytes)\n"
    "  --force       backup: replace FILE when it exists; only a regular file is replaced\n"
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
    "  5    an image file was refused (only a regular file of the right length and header is\n"
    "       an image), or the backup's file cannot be written there, or it exists and --force\n"
    "       was not given, or it is not a regular file\n"
    "  6    verify found blocks that differ\n"
    "  7    failed with the boot block at risk: DO NOT POWER OFF the board, run the update\n"
    "       again\n"
    "  129  as 130, stopped by SIGHUP (the terminal closed)\n"
    "  130  stopped by Ctrl-C before anything was written, or during a backup or verify\n"
    "  143  as 130, stopped by SIGTERM\n"
    "\n"
    "Messages go to stderr, data (versions, differing blocks, --json events) to stdout.\n"
    "Ctrl-C during write or restore does not cut the update short: it runs to its end, and\n"
    "each Ctrl-C is told so, with the time left.";

// Image files.
inline constexpr std::string_view kNoSuchFile = "no such file";
inline constexpr std::string_view kIsAFolder = "is a folder, not an image file";
inline constexpr std::string_view kCannotRead = "cannot be read: ";
inline constexpr std::string_view kIsEmpty = "is empty";
inline constexpr std::string_view kWrongLength =
    " bytes long; an image file is 131,080 bytes (plain) or 524,320 bytes (scrambled)";
inline constexpr std::string_view kBadHeader = "is not a Korvo firmware image: ";
inline constexpr std::string_view kTraceNotWritable = ": the trace file cannot be written";
inline constexpr std::string_view kBackupExists = "exists already; give --force to replace it";
inline constexpr std::string_view kBackupNotWritable = "cannot be written: ";
// "FILE: is a character device, not an image file; an image is read only from a regular file"
inline constexpr std::string_view kIsPrefix = "is ";
inline constexpr std::string_view kNotAnImageFile =
    ", not an image file; an image is read only from a regular file";

// What a name stands for, where it is not a regular file.
inline constexpr std::string_view kKindRegularFile = "a regular file";
inline constexpr std::string_view kKindFolder = "a folder";
inline constexpr std::string_view kKindSymbolicLink = "a symbolic link";
inline constexpr std::string_view kKindCharacterDevice = "a character device";
inline constexpr std::string_view kKindBlockDevice = "a block device";
inline constexpr std::string_view kKindNamedPipe = "a named pipe (FIFO)";
inline constexpr std::string_view kKindSocket = "a socket";
inline constexpr std::string_view kKindSpecialFile = "not a regular file";

// Where a backup cannot be written, found before the board is read: "FILE: cannot be written: "
// and one of these.
inline constexpr std::string_view kBackupNameEmpty =
    "the backup's file name is empty; give the name of the file to write";
inline constexpr std::string_view kNoSuchFolder = "no such folder: ";
inline constexpr std::string_view kIsNotAFolderSuffix = " is not a folder";
inline constexpr std::string_view kNoPermissionIn = "no permission to create a file in ";
inline constexpr std::string_view kReadOnlyFolderSuffix = " is on a read-only file system";
inline constexpr std::string_view kIsAFolderNotAFile = "is a folder; give the name of a file in it";
// "FILE: is a symbolic link; a backup replaces only a regular file, even with --force"
inline constexpr std::string_view kReplacesOnlyARegularFile =
    "; a backup replaces only a regular file, even with --force";

// Choosing the board, and every board at once.
inline constexpr std::string_view kListingNotSupported =
    "this driver cannot list adapters: only the first adapter found by its description can be "
    "used, without --serial, --port or --all";
inline constexpr std::string_view kNoAdapterAttached = "no adapter is attached";
inline constexpr std::string_view kNoSuchSerialNumber = "no adapter with serial number ";
inline constexpr std::string_view kNoSuchPort = "no adapter is attached at ";
inline constexpr std::string_view kIsNotAttached = " is attached";
inline constexpr std::string_view kSeveralAttached =
    "several adapters are attached; choose one with --serial or --port, or every one with --all:";
inline constexpr std::string_view kInUse = "in use";
inline constexpr std::string_view kLoaderAnswers = "loader ";
inline constexpr std::string_view kNoLoaderAnswers = "no loader answers";
inline constexpr std::string_view kCannotOpen = "cannot be opened";
// After the window's words for a block that failed, on the command line.
inline constexpr std::string_view kBoardStoppedAnsweringWords =
    "The board stopped answering: check its power and its cable, then run the update again.";
inline constexpr std::string_view kAdapterGoneWords =
    "The adapter went away: plug it in again, then run the update again.";
inline constexpr std::string_view kAllWithSelection = "--all takes no --serial or --port";
inline constexpr std::string_view kNotAFolder = "is not a folder";
inline constexpr std::string_view kFolderNotFound = "no such folder";
// The name of a board's backup and trace files when its adapter names neither a serial number
// nor a stable port: "adapter-2".
inline constexpr std::string_view kAdapterFilePrefix = "adapter-";
inline constexpr std::string_view kSerialAndPort =
    "--serial and --port name one adapter each; give one of them";
inline constexpr std::string_view kBoardsOf = " of ";
inline constexpr std::string_view kBoardsDone = " boards done";

// Outcomes of the read-back.
inline constexpr std::string_view kVerifyEqual = "Verify: every block equals the image.";
inline constexpr std::string_view kVerifyDiffers = " differ from the image.";
inline constexpr std::string_view kReadFailed = "Read failure: block ";
inline constexpr std::string_view kBackupWritten = "Backup written to ";

// Ctrl-C.
// Stopped by a signal, named where {signal} stands: one of the three names below.
inline constexpr std::string_view kStopped = "Stopped by {signal}.";
inline constexpr std::string_view kStoppedNothingWritten =
    "Stopped by {signal}; nothing was written to the board.";
inline constexpr std::string_view kSignalPlace = "{signal}";
inline constexpr std::string_view kSignalCtrlC = "Ctrl-C";
inline constexpr std::string_view kSignalTerminate = "SIGTERM";
inline constexpr std::string_view kSignalHangUp = "SIGHUP (the terminal closed)";
inline constexpr std::string_view kFinishingUpdate =
    "Ctrl-C: the update is not stopped halfway, which would leave the board unusable; it "
    "finishes first.";
// After it, once the pace is known: " About 0:12 left."
inline constexpr std::string_view kFinishingTimeLeftPrefix = " About ";
}  // namespace cli

// --- korvo-flash's record of every board flashed.
namespace cli {
// The columns of `korvo-flash record` on a terminal.
inline constexpr std::array<std::string_view, 9> kRecordColumns{
    "started (UTC)", "command", "serial", "outcome", "exit", "board", "image", "seconds", "label"};
// The headings of `korvo-flash record --summary`.
inline constexpr std::string_view kRecordByOutcome = "By outcome:";
inline constexpr std::string_view kRecordByImageVersion = "By image version:";
inline constexpr std::string_view kRecordByDay = "By day (UTC):";
// In a column or a heading, for a value the row does not have.
inline constexpr std::string_view kRecordNone = "-";
}  // namespace cli

}  // namespace korvo
