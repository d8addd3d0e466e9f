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
// device check and the flash are the window's texts above. A word in braces ("{path}") is a place
// that the program fills in (texts/fill_in.h); a translation keeps the places and may move them.
namespace cli {
inline constexpr std::string_view kProgramName = "korvo-flash";
// Every message on stderr: "korvo-flash: no adapter is attached".
inline constexpr std::string_view kMessageLine = "{program}: {message}";
// --version.
inline constexpr std::string_view kVersionLine = "{program} {version}";

// --- Help.
inline constexpr std::string_view kDescription =
    "korvo-flash updates the firmware of the Korvo device board over an FTDI USB-to-serial "
    "adapter, as the Korvo Firmware Updater window does, from the command line. It can also "
    "compare the board with an image, keep a copy of the board's firmware in a file, and write "
    "such a copy back.";
inline constexpr std::string_view kUsageLabel = "Usage:";
inline constexpr std::string_view kCommandsLabel = "Commands:";
inline constexpr std::string_view kOptionsLabel = "Options:";
inline constexpr std::string_view kArgumentsLabel = "Arguments:";
inline constexpr std::string_view kOptionsOfTheCommandsLabel = "Options of the commands:";
inline constexpr std::string_view kExitCodesLabel = "Exit codes:";
inline constexpr std::string_view kTopUsage = "korvo-flash COMMAND [OPTIONS]";
inline constexpr std::string_view kOptionsWord = "[OPTIONS]";
// The names of the values that options and commands take, as the help and the usage errors show
// them: "--image FILE", "--serial S", "help [COMMAND]".
inline constexpr std::string_view kFileValue = "FILE";
inline constexpr std::string_view kSerialValue = "S";
inline constexpr std::string_view kPortValue = "P";
inline constexpr std::string_view kRecordValue = "FILE|URL";
inline constexpr std::string_view kTextValue = "TEXT";
inline constexpr std::string_view kHexValue = "HEX";
inline constexpr std::string_view kDateValue = "DATE";
inline constexpr std::string_view kOutcomeValue = "OUTCOME";
inline constexpr std::string_view kCommandValue = "COMMAND";
inline constexpr std::string_view kCountValue = "N";
// After an option of the commands in the top-level help: which commands take it.
inline constexpr std::string_view kTakenBy = "{description} ({commands})";
inline constexpr std::string_view kHelpHint =
    "'korvo-flash help COMMAND' or 'korvo-flash COMMAND --help' shows what a command takes. "
    "Options may also stand before the command word (korvo-flash --json info).";

// The commands.
inline constexpr std::string_view kListSummary =
    "List the attached adapters: serial number, place and description";
inline constexpr std::string_view kInfoSummary =
    "Print the board's firmware version and the version of the image it would write";
inline constexpr std::string_view kWriteSummary =
    "Write the image into the board, as the window's update does: blocks 1 to 62, the boot "
    "block last, every block read back";
inline constexpr std::string_view kVerifySummary =
    "Read blocks 0 to 62 back and compare them with the image; writes nothing";
inline constexpr std::string_view kBackupSummary =
    "Read blocks 0 to 62 into the image file FILE (plain form); with --all, into "
    "FOLDER/SERIAL.bin for each board";
inline constexpr std::string_view kRestoreSummary =
    "Write the image in FILE (e.g. a backup) into the board";
inline constexpr std::string_view kRecordSummary =
    "Print the record of the boards flashed, oldest first; with --sync, send a shared record "
    "the rows it is owed";
inline constexpr std::string_view kStationSummary =
    "Watch for adapters and boards, and write (or with --verify-only check) each board once as "
    "it arrives, until Ctrl-C or --limit";
inline constexpr std::string_view kHelpSummary = "Show the help of korvo-flash or of COMMAND";

// The options and arguments.
inline constexpr std::string_view kHelpOption = "Show this help and exit";
inline constexpr std::string_view kVersionOption = "Show the program's version and exit";
inline constexpr std::string_view kImageOption =
    "Use the image in FILE (plain 131,080 bytes or scrambled 524,320 bytes) instead of the "
    "carried one";
inline constexpr std::string_view kForceOption =
    "Replace FILE, and --trace's FILE, when it exists; only a regular file is replaced";
inline constexpr std::string_view kForceTraceOption =
    "Let --trace replace its FILE when it exists; only a regular file is replaced";
inline constexpr std::string_view kAllOption =
    "Every attached board at once, each on its own link, with a summary table at the end";
inline constexpr std::string_view kSerialOption =
    "Use the adapter with serial number S (as list prints it)";
inline constexpr std::string_view kPortOption =
    "Use the adapter at P: its device node or /dev/serial/by-path name on Linux, its location "
    "id on Windows (as list prints it)";
inline constexpr std::string_view kJsonOption =
    "Machine-readable output: one JSON object a line on stdout, each with an \"event\" key, the "
    "last one the result";
inline constexpr std::string_view kTraceOption =
    "Write every driver call and every byte to FILE, for bug reports (with --all: FILE.SERIAL "
    "for each board); a file that exists is replaced only with --force";
inline constexpr std::string_view kProbeOption =
    "Also open each adapter and say whether a loader answers, and its version";
inline constexpr std::string_view kRecordOption =
    "Keep the record in the SQLite file FILE, or on the PostgreSQL server that a "
    "postgresql:// URL names (with a copy on this station); default: $KORVO_FLASH_RECORD, else "
    "record.sqlite3 in the user's state folder";
inline constexpr std::string_view kNoRecordOption = "Keep no record of this run";
inline constexpr std::string_view kLabelOption =
    "Record TEXT with each board's row, e.g. the number on the board's sticker";
inline constexpr std::string_view kExpectSha256Option =
    "Refuse any image whose SHA-256 (of its plain form, as sha256sum gives it) is not HEX, "
    "before any adapter is opened";
inline constexpr std::string_view kSinceOption =
    "Only the rows started on or after DATE: 2026-12-01, or a time, 2026-12-01T08:00 (UTC), "
    "2026-12-01T09:00+01:00";
inline constexpr std::string_view kUntilOption =
    "Only the rows started before DATE; a date alone takes in its whole day";
inline constexpr std::string_view kSerialFilterOption =
    "Only the rows of the adapter with serial number S";
inline constexpr std::string_view kLabelFilterOption = "Only the rows labelled TEXT";
inline constexpr std::string_view kOutcomeFilterOption =
    "Only the rows with OUTCOME: done, equal, differs, failed, ..., running or interrupted";
inline constexpr std::string_view kRecordJsonOption = "One JSON object a line, one a row";
inline constexpr std::string_view kCsvOption = "CSV (RFC 4180) with a header line";
inline constexpr std::string_view kSummaryOption =
    "Count the rows by outcome, by image version and by day";
inline constexpr std::string_view kSyncOption =
    "Send the shared record's server every row this station still owes it";
inline constexpr std::string_view kVerifyOnlyOption =
    "Check each board against the image instead of writing it";
inline constexpr std::string_view kRetriesOption =
    "Run the update on a failed board again, up to N times, before its slot shows it failed; a "
    "board whose boot block may be at risk is run again at least once";
inline constexpr std::string_view kLimitOption = "Stop after N boards";
inline constexpr std::string_view kLabelPromptOption =
    "Read each board's label from stdin (one line, e.g. from a barcode scanner) when it is found";
inline constexpr std::string_view kBackupFileArgument =
    "The backup file; with --all, the folder for the boards' files";
inline constexpr std::string_view kRestoreFileArgument = "The image file";
inline constexpr std::string_view kCommandArgument = "The command to show the help of";

// The exit codes, as the help lists them.
struct ExitCodeText {
    std::string_view code;
    std::string_view meaning;
};
inline constexpr std::array<ExitCodeText, 11> kExitCodeTexts{{
    {"0", "done; for verify: every block equals the image"},
    {"1",
     "the write, read or verify failed; the boot block holds its earlier content or the image's; "
     "doctor: something on this machine stops a flash"},
    {"2", "usage error, or several adapters attached without --serial, --port or --all"},
    {"3",
     "no adapter could be opened: none found (or none with the serial number or port given), "
     "this user may not open it, or another program holds it; the message says which"},
    {"4", "the board did not answer the identify (not in update mode), or the adapter went away"},
    {"5",
     "an image file was refused (only a regular file of the right length and header is an "
     "image, and only with the SHA-256 that --expect-sha256 gives), or the backup's file cannot be "
     "written there, or it exists and --force was not "
     "given, or it is not a regular file"},
    {"6", "verify found blocks that differ"},
    {"7", "failed with the boot block at risk: DO NOT POWER OFF the board, run the update again"},
    {"129", "as 130, stopped by SIGHUP (the terminal closed)"},
    {"130", "stopped by Ctrl-C before anything was written, or during a backup or verify"},
    {"143", "as 130, stopped by SIGTERM"},
}};
inline constexpr std::string_view kHelpNotes =
    "Messages go to stderr, data (versions, differing blocks, --json events) to stdout. Ctrl-C "
    "during write or restore does not cut the update short: it runs to its end, and each Ctrl-C "
    "is told so, with the time left.";

// --- Usage errors.
// {commands}: every command's name, the last two joined by kLastOfList.
inline constexpr std::string_view kNoCommand = "give a command: {commands}";
inline constexpr std::string_view kListSeparator = ", ";
inline constexpr std::string_view kLastOfList = " or ";
inline constexpr std::string_view kUnknownCommand = "unknown command '{command}'";
inline constexpr std::string_view kUnknownCommandNear =
    "unknown command '{command}'; did you mean '{near}'?";
inline constexpr std::string_view kOptionNotTaken =
    "{command} takes no option {option}; 'korvo-flash help {command}' lists its options";
inline constexpr std::string_view kOptionNotTakenNear =
    "{command} takes no option {option}; did you mean {near}?";
inline constexpr std::string_view kArgumentNotTaken =
    "{command} takes no argument '{argument}'; 'korvo-flash help {command}' shows its usage";
inline constexpr std::string_view kArgumentMissing =
    "{command} needs {argument}: korvo-flash {command} {argument}";
inline constexpr std::string_view kValueMissing = "{option} needs a value: {option} {value}";
inline constexpr std::string_view kOptionBeforeCommandAmbiguous =
    "'{option} {value}' before the command word reads two ways; put {option} after the command "
    "word: korvo-flash COMMAND {option} {value_name}";
inline constexpr std::string_view kNotUnderstood =
    "the command line is not understood ({problem}); 'korvo-flash help' lists the commands";
inline constexpr std::string_view kSerialAndPort =
    "--serial and --port name one adapter each; give one of them";
inline constexpr std::string_view kAllWithSelection = "--all takes no --serial or --port";
inline constexpr std::string_view kNotASha256 =
    "--expect-sha256 takes 64 hexadecimal digits, as sha256sum prints them, not '{value}'";
inline constexpr std::string_view kRecordAndNoRecord =
    "--record and --no-record contradict each other";
inline constexpr std::string_view kRecordFormats = "--json, --csv and --summary: give one of them";
inline constexpr std::string_view kTraceNotWritable = "{path}: the trace file cannot be written";
inline constexpr std::string_view kTraceExists =
    "{path}: exists already, and a trace would replace it; give another name, or --force to "
    "replace it";

// --- Image files.
inline constexpr std::string_view kNoSuchFile = "{path}: no such file";
inline constexpr std::string_view kIsAFolder = "{path}: is a folder, not an image file";
inline constexpr std::string_view kCannotRead = "{path}: cannot be read: {reason}";
inline constexpr std::string_view kIsEmpty = "{path}: is empty";
inline constexpr std::string_view kWrongLength =
    "{path}: is {size} bytes long; an image file is 131,080 bytes (plain) or 524,320 bytes "
    "(scrambled)";
inline constexpr std::string_view kNotAnImageFile =
    "{path}: is {kind}, not an image file; an image is read only from a regular file";
inline constexpr std::string_view kBadMagic =
    "{path}: is not a Korvo firmware image: its header starts with {first} {second}, not \"FW\"";
inline constexpr std::string_view kBadZeroByte =
    "{path}: is not a Korvo firmware image: byte 4 of its header is {byte}, not 0x00";

// What a name stands for, where it is not a regular file.
inline constexpr std::string_view kKindRegularFile = "a regular file";
inline constexpr std::string_view kKindFolder = "a folder";
inline constexpr std::string_view kKindSymbolicLink = "a symbolic link";
inline constexpr std::string_view kKindCharacterDevice = "a character device";
inline constexpr std::string_view kKindBlockDevice = "a block device";
inline constexpr std::string_view kKindNamedPipe = "a named pipe (FIFO)";
inline constexpr std::string_view kKindSocket = "a socket";
inline constexpr std::string_view kKindSpecialFile = "not a regular file";

// --- Backup files: where one cannot be written, found before the board is read.
inline constexpr std::string_view kBackupNameEmpty =
    "the backup's file name is empty; give the name of the file to write";
inline constexpr std::string_view kBackupExists =
    "{path}: exists already; give --force to replace it";
inline constexpr std::string_view kIsAFolderNotAFile =
    "{path}: is a folder; give the name of a file in it";
inline constexpr std::string_view kReplacesOnlyARegularFile =
    "{path}: is {kind}; a backup replaces only a regular file, even with --force";
inline constexpr std::string_view kNoSuchFolder =
    "{path}: cannot be written: no such folder: {folder}";
inline constexpr std::string_view kIsNotAFolder =
    "{path}: cannot be written: {folder} is not a folder";
inline constexpr std::string_view kNoPermissionIn =
    "{path}: cannot be written: no permission to create a file in {folder}";
inline constexpr std::string_view kReadOnlyFolder =
    "{path}: cannot be written: {folder} is on a read-only file system";
inline constexpr std::string_view kBackupNotWritable = "{path}: cannot be written: {reason}";
// With --all, FILE names a folder.
inline constexpr std::string_view kFolderNotFound = "{path}: no such folder";
inline constexpr std::string_view kNotAFolder = "{path}: is not a folder";

// --- Choosing the board, and every board at once.
inline constexpr std::string_view kListingNotSupported =
    "this driver cannot list adapters: only the first adapter found by its description can be "
    "used, without --serial, --port or --all";
inline constexpr std::string_view kNoAdapterAttached = "no adapter is attached";
inline constexpr std::string_view kNoSuchSerialNumber =
    "no adapter with serial number {serial} is attached";
inline constexpr std::string_view kNoSuchPort = "no adapter is attached at {port}";
// Several adapters, and no choice: the advice fits the command. The adapters follow, a line each.
inline constexpr std::string_view kSeveralAttached =
    "several adapters are attached; choose one with --serial or --port, or every one with --all:";
inline constexpr std::string_view kSeveralAttachedChooseOne =
    "several adapters are attached; choose one with --serial or --port:";
inline constexpr std::string_view kListedAdapter = "\n  {adapter}";
// A line of the listing: "KORVO001  /dev/ttyUSB0 (/dev/serial/by-path/...)  Fendral Serial Link".
inline constexpr std::string_view kAdapterLine = "{serial}  {place}  {description}";
inline constexpr std::string_view kNoSerialNumber = "-";
inline constexpr std::string_view kPlaceWithAlias = "{place} ({alias})";
inline constexpr std::string_view kAdapterInUse = "{adapter}  (in use)";
inline constexpr std::string_view kLoaderAnswers = "{adapter}  loader {version}";
inline constexpr std::string_view kNoLoaderAnswers = "{adapter}  no loader answers";
inline constexpr std::string_view kCannotOpen = "{adapter}  cannot be opened";
inline constexpr std::string_view kCannotOpenPermission =
    "{adapter}  cannot be opened: permission denied";
inline constexpr std::string_view kCannotOpenInUse =
    "{adapter}  cannot be opened: in use by {holders}";
inline constexpr std::string_view kAnotherProgram = "another program";
// A program that holds a port, and the next one after those before it.
inline constexpr std::string_view kPortHolder = "{name} (pid {pid})";
inline constexpr std::string_view kPortHolders = "{first}, {next}";
inline constexpr std::string_view kUnnamedProgram = "a program";
// After the window's words when no adapter could be opened: what happened, and what to do.
inline constexpr std::string_view kNoAdapterAdvice =
    "No adapter could be opened. 'korvo-flash list' shows the adapters this system sees; where "
    "it shows none, check the cable, install the package's udev rule (60-korvo-updater.rules), "
    "and see that the braille-display service (brltty) has not taken the adapter "
    "('man korvo-flash', TROUBLESHOOTING).";
inline constexpr std::string_view kPermissionDeniedAdvice =
    "This user may not open {port}: add it to the {group} group (sudo usermod -aG {group} "
    "$USER, then log in again), or install the package's udev rule (60-korvo-updater.rules).";
// The group that Debian's udev gives serial ports, when the port's own cannot be named.
inline constexpr std::string_view kSerialPortGroup = "dialout";
inline constexpr std::string_view kInUseAdvice =
    "{port} is in use by {holders}: end that program, then run korvo-flash again.";
// After the window's words for a block that failed, on the command line.
inline constexpr std::string_view kBoardStoppedAnsweringWords =
    "The board stopped answering: check its power and its cable, then run the update again.";
inline constexpr std::string_view kAdapterGoneWords =
    "The adapter went away: plug it in again, then run the update again.";
// The name of a board's backup and trace files when its adapter names neither a serial number
// nor a stable port.
inline constexpr std::string_view kAdapterFileName = "adapter-{number}";
// The trace file of each board with --all: "trace.txt.KORVO001".
inline constexpr std::string_view kBoardTraceFile = "{path}.{board}";
// Every line of a board's output with --all: "KORVO001: korvo-flash: Flash Complete!".
inline constexpr std::string_view kBoardPrefix = "{board}: ";
// The summary table's heading and the overall result.
inline constexpr std::string_view kSummarySerial = "serial";
inline constexpr std::string_view kSummaryOutcome = "outcome";
inline constexpr std::string_view kSummaryTime = "time";
inline constexpr std::string_view kSummarySeconds = "{seconds} s";
inline constexpr std::string_view kBoardsDone = "{done} of {total} boards done";

// --- The commands' words.
inline constexpr std::string_view kBoardVersion = "board {version}";
inline constexpr std::string_view kImageVersion = "image {version}";
inline constexpr std::string_view kImageSha256 = "image SHA-256 {sha256}";
inline constexpr std::string_view kImageNotExpected =
    "{source}: the image's SHA-256 is {actual}, not the {expected} that --expect-sha256 gives";
inline constexpr std::string_view kCarriedImageName = "the carried image";
inline constexpr std::string_view kUpdating =
    "Updating the board from firmware {board} to {image}.";
// The window's box on the command line: its title, then its text.
inline constexpr std::string_view kBoxWords = "{title} - {text}";
inline constexpr std::string_view kWordsThenMore = "{words} {more}";
inline constexpr std::string_view kDidNotComplete = "the operation did not complete";
// A device address: "2048 (0x0800)".
inline constexpr std::string_view kDeviceAddress = "{decimal} ({hex})";

// The progress: a plain line a block, or one line redrawn in place on a terminal, where the
// window's progress text follows ("Writing block 26/63  41 %").
inline constexpr std::string_view kBlockWritten =
    "block {block} (device address {address}) written and read back";
inline constexpr std::string_view kBlockRead = "block {block} (device address {address}) read";
inline constexpr std::string_view kBlockEqual =
    "block {block} (device address {address}) equals the image";
inline constexpr std::string_view kBlockDiffersProgress =
    "block {block} (device address {address}) differs";
inline constexpr std::string_view kWritingProgress = "Writing block {done}/{total}  {progress}";
inline constexpr std::string_view kReadingProgress = "Reading block {done}/{total}  {progress}";
inline constexpr std::string_view kVerifyingProgress = "Verifying block {done}/{total}  {progress}";

// Outcomes of the read-back.
inline constexpr std::string_view kVerifyEqual = "Verify: every block equals the image.";
inline constexpr std::string_view kVerifyDiffers =
    "Verify: {count} of {total} blocks differ from the image.";
inline constexpr std::string_view kBlockDiffers =
    "block {block} at device address {address} differs from the image";
inline constexpr std::string_view kReadFailed =
    "Read failure: block {block} (device address {address}) could not be read back after "
    "{attempts} attempts.";
inline constexpr std::string_view kBackupWritten = "Backup written to {path} (firmware {version})";

// Ctrl-C.
// Stopped by a signal, named where {signal} stands: one of the three names below.
inline constexpr std::string_view kStopped = "Stopped by {signal}.";
inline constexpr std::string_view kStoppedNothingWritten =
    "Stopped by {signal}; nothing was written to the board.";
inline constexpr std::string_view kSignalCtrlC = "Ctrl-C";
inline constexpr std::string_view kSignalTerminate = "SIGTERM";
inline constexpr std::string_view kSignalHangUp = "SIGHUP (the terminal closed)";
inline constexpr std::string_view kFinishingUpdate =
    "Ctrl-C: the update is not stopped halfway, which would leave the board unusable; it "
    "finishes first.";
// Once the pace is known, with the window's words for the time left ("0:12 left").
inline constexpr std::string_view kFinishingUpdateTimeLeft =
    "Ctrl-C: the update is not stopped halfway, which would leave the board unusable; it "
    "finishes first. About {time_left}.";
}  // namespace cli

// --- korvo-flash station: a slot for each adapter, a board run once each time it arrives.
namespace cli {
inline constexpr std::string_view kStationWatching =
    "watching for adapters and boards; Ctrl-C stops";
inline constexpr std::string_view kStationWatchingFor =
    "watching for adapters and boards; stops after {count} boards, or at Ctrl-C";
inline constexpr std::string_view kStationStopping =
    "Ctrl-C: no board is started any more; a board being written finishes first.";
inline constexpr std::string_view kSlotEmpty = "{slot}: adapter at {port}, waiting for a board";
inline constexpr std::string_view kSlotAdapterRemoved = "{slot}: adapter removed";
inline constexpr std::string_view kSlotFound = "{slot}: board found";
inline constexpr std::string_view kSlotFlashing = "{slot}: writing";
inline constexpr std::string_view kSlotChecking = "{slot}: checking";
inline constexpr std::string_view kSlotDone = "{slot}: {outcome}";
inline constexpr std::string_view kSlotFailed = "{slot}: failed ({outcome})";
inline constexpr std::string_view kSlotFailedAtRisk =
    "{slot}: failed ({outcome}) - DO NOT POWER OFF this board: its boot block may be at risk; "
    "run the update on it again";
inline constexpr std::string_view kSlotWaitingRemoval =
    "{slot}: waiting for the board to be removed";
inline constexpr std::string_view kSlotBoardSilent =
    "{slot}: the board stopped answering for as long as a board removed; the next board that "
    "answers is a new one";
inline constexpr std::string_view kSlotRetry =
    "{slot}: failed ({outcome}); running the update again ({attempt} of {retries})";
inline constexpr std::string_view kSlotRetryAtRisk =
    "{slot}: failed ({outcome}) - DO NOT POWER OFF this board; running the update again "
    "({attempt} of {retries})";
// The station's screen on a terminal.
inline constexpr std::array<std::string_view, 5> kStationColumns{"port", "serial", "state",
                                                                 "progress", "last board"};
inline constexpr std::string_view kStationNoAdapter = "(no adapter attached)";
inline constexpr std::string_view kStationCounts =
    "done {done}   failed {failed}   {per_hour} boards an hour";
inline constexpr std::string_view kSlotStateEmpty = "waiting for a board";
inline constexpr std::string_view kSlotStateFound = "board found";
inline constexpr std::string_view kSlotStateWriting = "writing";
inline constexpr std::string_view kSlotStateChecking = "checking";
inline constexpr std::string_view kSlotStateDone = "done: remove the board";
inline constexpr std::string_view kSlotStateFailed = "failed: remove the board";
inline constexpr std::string_view kSlotStateAtRisk = "DO NOT POWER OFF: boot block at risk";
inline constexpr std::string_view kLabelPrompt = "{slot}: label of this board: ";
// station --label-prompt once stdin has ended (said once), and for each board after it; with
// --label, its text is the label of those boards.
inline constexpr std::string_view kLabelsEnded =
    "stdin has ended: no more labels are read; this board and every board after it are flashed "
    "without a label";
inline constexpr std::string_view kLabelsEndedRunsLabel =
    "stdin has ended: no more labels are read; this board and every board after it are "
    "labelled {label} (--label)";
inline constexpr std::string_view kSlotWithoutLabel =
    "{slot}: flashed without a label (stdin has ended)";
inline constexpr std::string_view kSlotWithRunsLabel = "{slot}: labelled {label} (stdin has ended)";
// Ctrl-C, or the board's adapter pulled out, while the station waited for its label.
inline constexpr std::string_view kSlotNotStarted =
    "{slot}: no label came; the board was not started";
inline constexpr std::string_view kStationTotals =
    "done {done}, failed {failed}; {per_hour} boards an hour";
inline constexpr std::string_view kNotACount =
    "{option} takes a whole number of 0 or more, not '{value}'";
inline constexpr std::string_view kNotALimit =
    "--limit takes a whole number of 1 or more, not '{value}'";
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
// A row's image source for the image korvo-flash carries.
inline constexpr std::string_view kCarriedSource = "carried";
// Why a record could not be opened or written: {problem} is one of the problems below, with the
// store's own words after it (kRecordDetail); {location} hides a server's password.
inline constexpr std::string_view kRecordNotKept =
    "the record {location} {problem}; the board's row is not recorded, and the board's "
    "outcome stands as said";
inline constexpr std::string_view kRecordNotOpened =
    "the record {location} {problem}; no row of this run is recorded";
inline constexpr std::string_view kRecordNotRead = "the record {location} {problem}";
inline constexpr std::string_view kRecordDetail = " ({detail})";
// In place of a password in a shared record's address.
inline constexpr std::string_view kHiddenPassword = "***";
inline constexpr std::string_view kProblemCannotOpen = "cannot be opened";
inline constexpr std::string_view kProblemNotARecord = "is not a korvo-flash record";
inline constexpr std::string_view kProblemForeignFile =
    "holds another program's database, which korvo-flash leaves as it is: give --record a new "
    "file's name";
inline constexpr std::string_view kProblemNewerSchema = "was made by a newer korvo-flash";
inline constexpr std::string_view kProblemReadOnly = "may not be written";
inline constexpr std::string_view kProblemFull = "cannot grow: the disk is full";
inline constexpr std::string_view kProblemBusy = "was held by other programs for too long";
inline constexpr std::string_view kProblemNoServers =
    "is on a server, and this build keeps its record only in SQLite files";
inline constexpr std::string_view kProblemFailed = "failed";
// A shared record's server that did not answer: the rows stay on the station.
inline constexpr std::string_view kServerNotReached =
    "the shared record {location} cannot be reached ({detail}); the rows are kept in {local} "
    "and sent when it answers";
inline constexpr std::string_view kServerReachedAgain =
    "the shared record {location} answers again; the rows kept meanwhile are being sent";
// At the end of a run, the rows its sender could not send.
inline constexpr std::string_view kRowsLeftOwed =
    "the shared record {location} cannot be reached ({detail}); {count} rows stay in {local}, "
    "and the next run that reaches it sends them, as 'korvo-flash record --sync' does";
inline constexpr std::string_view kRowsSent = "{count} rows sent to {location}";
inline constexpr std::string_view kRowsStillOwed =
    "{count} rows are still owed to {location} ({detail}); they stay in {local}";
// A shared record's server that took a call and did not finish it in time, or a wait for it
// that the program's end cut short.
inline constexpr std::string_view kServerSilent = "the server did not answer within {seconds} s";
inline constexpr std::string_view kServerWaitStopped = "the wait for the server was ended";
// A --since or --until that names no time, with the forms it takes.
inline constexpr std::string_view kNotATime =
    "{option} takes a date or a time: 2026-12-01, 2026-12-01T08:30 or 2026-12-01T08:30:00Z (UTC), "
    "2026-12-01T09:30+01:00, or the table's 2026-12-01 08:30:00 (UTC); not '{value}'";
inline constexpr std::string_view kSyncNeedsServer =
    "--sync sends rows to a shared record's server: give --record postgresql://...";
}  // namespace cli

// --- korvo-flash doctor: what on this machine stops a flash, each finding with its fix.
namespace cli {
inline constexpr std::string_view kDoctorSummary =
    "Check this machine for what stops a flash (the driver, the adapters and their ports, the "
    "udev rule, this user's access, services that take the port, the latency timer, FTDI's "
    "library) and print each finding with the command that fixes it";
// A finding's lines on stdout: what was checked and found, and under one that is not fine, its
// fix.
inline constexpr std::string_view kFindingFine = "ok    {check}: {detail}";
inline constexpr std::string_view kFindingWrong = "FAIL  {check}: {detail}";
inline constexpr std::string_view kFindingFix = "      fix: {fix}";
// How the run ends.
inline constexpr std::string_view kDoctorAllFine = "nothing found on this machine stops a flash";
inline constexpr std::string_view kDoctorProblems =
    "{count} of {total} findings stop a flash; the fix of each is under it";
inline constexpr std::string_view kDoctorNotAvailable =
    "this build of korvo-flash cannot check the machine it runs on";
// What each check looks at.
inline constexpr std::string_view kCheckDriver = "kernel driver";
inline constexpr std::string_view kCheckAdapter = "adapter";
inline constexpr std::string_view kCheckUdevRule = "udev rule";
inline constexpr std::string_view kCheckRuleApplied = "udev rule applied";
inline constexpr std::string_view kCheckPortAccess = "port access";
inline constexpr std::string_view kCheckLatencyTimer = "latency timer";
inline constexpr std::string_view kCheckBrailleService = "braille display service";
inline constexpr std::string_view kCheckModemManager = "ModemManager";
inline constexpr std::string_view kCheckD2xxLibrary = "FTDI D2XX library";
// What was found. {port} is the port (where a finding has none, what it is about), {subject}
// and {value} what the check read (the link layer's MachineFinding says which for each).
inline constexpr std::string_view kDriverLoaded = "{subject} is loaded";
inline constexpr std::string_view kDriverBuiltIn = "{subject} is built into the kernel";
inline constexpr std::string_view kDriverAvailable =
    "{subject} is installed, and loads when an adapter is plugged in";
inline constexpr std::string_view kDriverMissing =
    "{subject} is neither loaded nor installed for the running kernel";
inline constexpr std::string_view kDriverMissingFix =
    "sudo apt install linux-modules-extra-$(uname -r)";
inline constexpr std::string_view kAdapterWithPort = "{value} at USB {subject} is {port}";
// On Windows: {value} is the adapter's description, {subject} its serial number.
inline constexpr std::string_view kAdapterOnComPort = "{value} (serial number {subject}) is {port}";
inline constexpr std::string_view kAdapterWithoutComPort =
    "{value} (serial number {subject}) has no COM port; korvo-flash reaches it through FTDI's "
    "library";
inline constexpr std::string_view kAdapterBusy =
    "{value} (serial number {subject}) cannot be opened: another program holds it";
inline constexpr std::string_view kAdapterBusyFix =
    "close the program that holds it (a terminal, or another updater), then run 'korvo-flash "
    "doctor' again";
inline constexpr std::string_view kNoAdapter = "no FTDI adapter (vendor 0403) is on USB";
inline constexpr std::string_view kNoAdapterFix =
    "plug the board's adapter in, then run 'korvo-flash doctor' again";
inline constexpr std::string_view kAdapterWithoutPort =
    "{value} at USB {subject} has no port: ftdi_sio does not know its product id";
// {ids}: the vendor and product ids with a blank between them, "0403 f0e1".
inline constexpr std::string_view kAdapterWithoutPortFix =
    "echo {ids} | sudo tee /sys/bus/usb-serial/drivers/ftdi_sio/new_id";
inline constexpr std::string_view kAdapterWithoutDriver =
    "{value} at USB {subject} has no port: the ftdi_sio driver is not loaded";
inline constexpr std::string_view kAdapterWithoutDriverFix = "sudo modprobe ftdi_sio";
inline constexpr std::string_view kRuleInstalled = "{subject} is installed";
inline constexpr std::string_view kRuleMissing =
    "{subject} is in none of /etc/udev/rules.d, /lib/udev/rules.d and /usr/lib/udev/rules.d";
inline constexpr std::string_view kRuleMissingFix = "sudo apt install --reinstall korvo-updater";
inline constexpr std::string_view kRuleApplied = "{port} carries the marks of {subject}";
inline constexpr std::string_view kRuleNotApplied =
    "{port} does not carry the marks of {subject}: the adapter was plugged in before udev read "
    "the rule";
inline constexpr std::string_view kRuleNotAppliedFix =
    "sudo udevadm control --reload && sudo udevadm trigger --action=change "
    "--subsystem-match=tty";
inline constexpr std::string_view kPortAccessible = "this user may read and write {port}";
inline constexpr std::string_view kPortDeniedByGroup =
    "this user may not open {port}: it belongs to the group {value}, which this user is not in";
inline constexpr std::string_view kPortDeniedByGroupFix =
    "sudo usermod -aG {value} $USER, then log in again";
inline constexpr std::string_view kPortDeniedByAcl =
    "this user may not open {port}: its access list leaves this user out";
inline constexpr std::string_view kPortDeniedByAclFix = "sudo setfacl -m u:$USER:rw {port}";
inline constexpr std::string_view kPortInUse = "{port} is held open by {subject} (pid {value})";
inline constexpr std::string_view kPortInUseFix = "kill {value}";
inline constexpr std::string_view kLatencyGood = "{port}: {value} ms";
inline constexpr std::string_view kLatencySlow =
    "{port}: {value} ms, which slows every block; 1 ms is best";
// {subject}: the port's name in sysfs, "ttyUSB0".
inline constexpr std::string_view kLatencySlowFix =
    "echo 1 | sudo tee /sys/bus/usb-serial/devices/{subject}/latency_timer";
inline constexpr std::string_view kLatencySlowFixWindows =
    "in Device Manager, open {port}, Port Settings, Advanced, and set Latency Timer (msec) to 1";
inline constexpr std::string_view kBrailleServiceAbsent =
    "no braille display service claims FT232R adapters";
inline constexpr std::string_view kBrailleServiceClaims =
    "brltty claims FT232R adapters (0403:6001) by {subject}, and takes their ports away";
inline constexpr std::string_view kBrailleServiceClaimsFix = "sudo apt remove brltty";
inline constexpr std::string_view kModemManagerNotRunning = "{subject} is not running";
inline constexpr std::string_view kModemManagerIgnores =
    "{subject} is running, and a udev rule tells it to leave FTDI adapters alone";
inline constexpr std::string_view kModemManagerProbes =
    "{subject} is running and probes FTDI adapters' ports, which upsets the board's loader";
inline constexpr std::string_view kModemManagerProbesFix =
    "sudo systemctl disable --now ModemManager";
inline constexpr std::string_view kD2xxFound = "{subject} is installed";
inline constexpr std::string_view kD2xxFoundVersion = "{subject} version {value} is installed";
inline constexpr std::string_view kD2xxNotNeeded =
    "{subject} is not installed, nor needed while the kernel's driver serves the adapters";
inline constexpr std::string_view kD2xxMissing =
    "{subject} is not installed, and no driver serves the adapters";
inline constexpr std::string_view kD2xxMissingFix =
    "sudo apt install linux-modules-extra-$(uname -r) (the kernel's ftdi_sio driver), or "
    "FTDI's D2XX library from ftdichip.com";
inline constexpr std::string_view kD2xxMissingFixWindows =
    "install FTDI's CDM driver from ftdichip.com, which brings FTD2XX.DLL";
}  // namespace cli

}  // namespace korvo
