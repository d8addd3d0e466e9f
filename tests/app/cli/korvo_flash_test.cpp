// korvo-flash end to end on the emulated board: its commands, what it sends, its files, its
// output and its exit codes, and Ctrl-C.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/cli/reporter.h"
#include "fault_free_update.h"
#include "image/image_digest.h"
#include "korvo_flash_rig.h"
#include "rig.h"
#include "texts/user_texts.h"
#include "transcript_digest.h"

namespace korvo::testing {
namespace {

using korvo::testing::PrintTo;

// A fault-free write sends what the window's update sends, then closes the adapter.
void ExpectTheWindowsTranscript(const EmulatedBoard& board) {
    // The size check is an ASSERT because the lines after it depend on it: back() needs a record,
    // and the span would run past the end of a shorter transcript. A failed ASSERT here returns
    // from this helper only, so the calling test goes on with its own checks.
    const auto& transcript = board.transcript();
    ASSERT_EQ(transcript.size(), kFaultFreeUpdateCalls + 1);
    EXPECT_EQ(transcript.back().call, DriverCall::Close);
    // The span stops one record short of the transcript, so the closing call is checked on its own
    // above and stays out of the digest, which covers the update's calls alone.
    const std::span<const DriverRecord> update(transcript.data(), kFaultFreeUpdateCalls);
    EXPECT_EQ(DigestOf(update), kFaultFreeUpdateDigest)
        << std::hex << "digest 0x" << DigestOf(update);
    // The digest is paired with the board's clock, so an update that sends the same calls but
    // takes longer or shorter waits fails here too. A deliberate change to the order, bytes or
    // timing of the update means new values for the constants in fault_free_update.h.
    EXPECT_EQ(board.now(), kFaultFreeUpdateTime);
}

// The image is written to a file in its plain form and handed over with --image, so this covers
// the path through a file. The Ctrl-C tests further down use the same transcript check to show
// that an interrupted update sends the same calls.
TEST(KorvoFlashWrite, SendsExactlyWhatTheWindowsUpdateSends) {
    FlashRig rig;
    WriteFile(rig.File("build.bin"), Bytes(rig.image));
    EXPECT_EQ(rig.Run({"write", "--image", rig.File("build.bin")}), 0) << rig.err.str();
    EXPECT_TRUE(rig.BoardHolds(rig.image));
    ExpectTheWindowsTranscript(rig.board);
    EXPECT_NE(rig.err.str().find("Flash Complete!"), std::string::npos) << rig.err.str();
}

// The carried image and an image file in either form reach the board alike; `info` names both
// versions in dotted form on stdout.
struct InfoCase {
    std::string name;
    // One byte holds both parts of the version, the high four bits before the dot and the low four
    // after it, each printed in decimal. 0x17 gives "1.7", and 0x2C gives "2.12" because the low
    // half, C, is 12.
    std::uint8_t boardVersion;
    std::vector<std::string> args;  // {} or an --image file written from the case's image
    // Uses the same packing as boardVersion. Zero means that the case has no image file, and the
    // test then runs info without --image and expects the carried image.
    std::uint8_t fileVersion;
    bool scrambledFile;
    // The first two lines of stdout. The test adds the SHA-256 line itself, since the digest has
    // to be worked out from the image the case ends up using.
    std::string expected;
};

class KorvoFlashInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(KorvoFlashInfo, PrintsBothVersions) {
    const InfoCase& c = GetParam();
    FlashRig rig;
    // Byte 3 of the loader's identify answer is the firmware version, so changing it alone makes
    // the board report another version while it still counts as being in update mode.
    rig.board.loader().identifyAnswer[3] = c.boardVersion;
    std::vector<std::string> args{"info"};
    // Starts as the carried image and is replaced when the case brings a file, so the digest below
    // is always that of the image info ought to describe.
    PlainImage shown = rig.image;
    if (c.fileVersion != 0) {
        shown = MakePlainImage(c.fileVersion);
        WriteFile(rig.File("image.bin"), c.scrambledFile ? Scrambled(shown) : Bytes(shown));
        args.insert(args.end(), {"--image", rig.File("image.bin")});
    }
    EXPECT_EQ(rig.Run(args), 0) << rig.err.str();
    // The fingerprint is the plain image's, whichever form the file holds.
    EXPECT_EQ(rig.out.str(),
              c.expected + "image SHA-256 " + Sha256Hex(shown.data(), shown.size()) + "\n");
    // Describing the board and the image takes an identify and no more, so a block write here
    // would mean that info altered the board.
    EXPECT_EQ(rig.BlockWritesSent(), 0);
}

// The files have versions 1.9 and 2.1, neither of which is the carried image's 1.8. A run that
// ignored --image would therefore print 1.8 and fail, rather than pass by chance.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashInfo,
    ::testing::Values(InfoCase{"CarriedImage", 0x17, {}, 0, false, "board 1.7\nimage 1.8\n"},
                      InfoCase{"OtherBoard", 0x2C, {}, 0, false, "board 2.12\nimage 1.8\n"},
                      InfoCase{"PlainImageFile", 0x17, {}, 0x19, false, "board 1.7\nimage 1.9\n"},
                      InfoCase{
                          "ScrambledImageFile", 0x17, {}, 0x21, true, "board 1.7\nimage 2.1\n"}),
    [](const auto& info) { return info.param.name; });

// Neither run names an image, so both use the carried one: what write sent is what verify compares
// with. Exit code 0 stands for no difference, against 6 in the tests where blocks differ.
TEST(KorvoFlashVerify, AfterAWriteEveryBlockEqualsTheImage) {
    FlashRig rig;
    ASSERT_EQ(rig.Run({"write"}), 0) << rig.err.str();
    // The count of block writes runs on over the commands given to one rig, so the number after
    // the write is kept and verify must leave it unchanged. Comparing with zero would fail because
    // of the write itself.
    const int writes = rig.BlockWritesSent();
    EXPECT_EQ(rig.Run({"verify"}), 0) << rig.err.str();
    // stdout is kept for the blocks that differ, so it stays empty when there are none, and the
    // good news goes to stderr. A script can therefore treat any output as a list of differences.
    EXPECT_EQ(rig.out.str(), "");
    EXPECT_NE(rig.err.str().find(cli::kVerifyEqual), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.BlockWritesSent(), writes) << "verify wrote to the board";
}

// Nothing is loaded into the board first, so not one of the 63 blocks matches, block 0 included.
// Differences give exit code 6, which keeps them apart from a verify that could not read the
// board.
TEST(KorvoFlashVerify, OnAnErasedBoardEveryBlockDiffers) {
    FlashRig rig;
    EXPECT_EQ(rig.Run({"verify"}), 6);
    EXPECT_NE(rig.err.str().find("63 of 63 blocks differ"), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.BlockWritesSent(), 0);
}

// One block changed on the board: verify names it by number and device address.
class KorvoFlashVerifyOneBlock : public ::testing::TestWithParam<int> {};

TEST_P(KorvoFlashVerifyOneBlock, NamesTheBlockThatDiffers) {
    // The parameter is a block number from 0 to 62. It gives two positions: the byte offset in the
    // emulated flash, at 2048 bytes a block, and the device address in the message, at 1024 a
    // block.
    const int block = GetParam();
    FlashRig rig;
    rig.LoadBoard(rig.image);
    // Flipping one bit with XOR makes the byte differ whatever value the image has there. Offset
    // 777 is inside the block, away from its edges, so the change cannot be put down to a
    // neighbour. For block 31 the byte is 31 * 2048 + 777 = 64265.
    rig.board.loader().flash()[static_cast<std::size_t>(block) * 2048 + 777] ^= 0x40;
    EXPECT_EQ(rig.Run({"verify"}), 6) << rig.err.str();
    // The highest block tested is 62, whose address 62 * 1024 = 63488 is F800 in hex. Four digits
    // and the terminator are thus the most that is written, and the buffer has room for them.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", block * 1024);
    // The whole of stdout is compared, so a second block named by mistake fails as well. For block
    // 31 the line reads "block 31 at device address 31744 (0x7C00) differs from the image".
    EXPECT_EQ(rig.out.str(), "block " + std::to_string(block) + " at device address " +
                                 std::to_string(block * 1024) + " (0x" + hex +
                                 ") differs from the image\n");
    EXPECT_NE(rig.err.str().find("1 of 63 blocks differ"), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.BlockWritesSent(), 0);
}

// Takes in the first block, the one after it, one from the middle and the last, where a comparison
// that starts or stops one block off would show.
INSTANTIATE_TEST_SUITE_P(Blocks, KorvoFlashVerifyOneBlock, ::testing::Values(0, 1, 31, 62));

// The flash itself matches the image and only one answer is altered on its way. Verify has to read
// that block again before it calls it different, so the run ends with 0 and reports the block as
// recovered.
TEST(KorvoFlashVerify, AByteChangedOnTheWireDoesNotMakeABlockDiffer) {
    FlashRig rig;
    rig.LoadBoard(rig.image);
    // Answers are counted from 1 and verify reads from block 0 upward, so the fifth 'R' answer
    // belongs to block 4, the number looked for below. A write starts at block 1 instead, which
    // shifts this by one in other tests.
    rig.board.EditAnswer('R', 5, [](auto& answer) { answer[100] ^= 0x01; });
    EXPECT_EQ(rig.Run({"verify", "--json"}), 0) << rig.err.str();
    const auto lines = rig.JsonLines();
    const bool recovered = std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line["event"] == "recovered" && line["block"] == 4;
    });
    EXPECT_TRUE(recovered) << rig.out.str();
}

// One board goes through the full cycle, and each step uses what the one before it left: the
// backup file feeds the restore, and the write in between changes the flash so that the restore
// has something to undo. The steps use ASSERT because the later ones mean nothing once an earlier
// one has failed.
TEST(KorvoFlashBackup, BackupWriteRestoreLeavesTheBoardAsItWas) {
    FlashRig rig;
    const PlainImage old = MakeOtherImage(0x17);
    rig.LoadBoard(old);
    // The auto variable holds a copy, not a reference. That matters, since the write and the
    // restore change the emulated flash and the comparison at the end needs its first state.
    const auto before = rig.board.loader().flash();

    ASSERT_EQ(rig.Run({"backup", rig.File("board.bin")}), 0) << rig.err.str();
    const auto backup = ReadFile(rig.File("board.bin"));
    ASSERT_EQ(backup.size(), kImageBytes);
    // The flash holds no header, so backup has to make one: the letters "FW", a zero, the version
    // byte 0x17 and four zeros. The image loader checks these fields, which is what lets a backup
    // be used as an image later.
    EXPECT_EQ(std::vector<std::uint8_t>(backup.begin(), backup.begin() + 8),
              (std::vector<std::uint8_t>{'F', 'W', 0, 0x17, 0, 0, 0, 0}));
    // The 8 header bytes are skipped on both sides, and the 63 * 2048 = 129024 bytes of the blocks
    // must equal what was loaded.
    EXPECT_TRUE(std::equal(old.begin() + 8, old.begin() + 8 + 63 * 2048, backup.begin() + 8));
    // A whole image is 131080 bytes. Taking off the 8 bytes of header and the 129024 of the blocks
    // leaves 2048 that belong to none of the 63 blocks, and backup fills them with 0xFF to reach
    // the full length.
    EXPECT_TRUE(std::all_of(backup.begin() + 8 + 63 * 2048, backup.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(rig.BlockWritesSent(), 0);

    ASSERT_EQ(rig.Run({"write"}), 0) << rig.err.str();
    // Shows that the old contents are really gone before the restore. Without this step a restore
    // that did nothing could pass.
    EXPECT_TRUE(rig.BoardHolds(rig.image));

    ASSERT_EQ(rig.Run({"restore", rig.File("board.bin")}), 0) << rig.err.str();
    // Compares the entire emulated flash with the copy from the start, so a restore that disturbed
    // bytes outside the blocks would be seen too.
    EXPECT_EQ(rig.board.loader().flash(), before);
    // A backup file is itself an image file, so verify takes it with --image and finds it equal to
    // the board it came from.
    EXPECT_EQ(rig.Run({"verify", "--image", rig.File("board.bin")}), 0) << rig.err.str();
}

TEST(KorvoFlashBackup, AnExistingFileIsReplacedOnlyWithForce) {
    FlashRig rig;
    rig.LoadBoard(rig.image);
    WriteFile(rig.File("board.bin"), {1, 2, 3});
    // Without --force the existing file is enough for a refusal. Exit code 5 marks a file that was
    // refused, and it comes before the adapter is opened, so nobody waits for a whole board to be
    // read only to be told no.
    EXPECT_EQ(rig.Run({"backup", rig.File("board.bin")}), 5);
    EXPECT_NE(rig.err.str().find(rig.File("board.bin")), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.board.callCount(), 0) << "the adapter was opened";
    // Three bytes is the length written above, so the refused run has not emptied or shortened the
    // file.
    EXPECT_EQ(ReadFile(rig.File("board.bin")).size(), 3U);

    EXPECT_EQ(rig.Run({"backup", rig.File("board.bin"), "--force"}), 0) << rig.err.str();
    EXPECT_EQ(ReadFile(rig.File("board.bin")).size(), kImageBytes);
    // Nothing left beside it.
    const auto entries = std::distance(std::filesystem::directory_iterator(rig.folder),
                                       std::filesystem::directory_iterator());
    // Counts what is in the folder after both runs. One entry means that the backup is there and
    // that no helper file from writing it was left.
    EXPECT_EQ(entries, 1);
}

// Backup files that cannot be written, or that --force may not replace: refused with what stands
// in the way before the adapter is opened, and nothing left behind.
struct BackupTargetCase {
    std::string name;
    // A function rather than a fixed path, because the rig's folder exists only once the test has
    // made its rig. It may also create the obstacle that it then names.
    std::function<std::string(FlashRig&)> make;  // returns the path to give
    std::string reason;                          // part of the message
    std::string inFolder;  // with the reason, a name in the test's folder, as the message gives it
    std::string left;      // something that stands there and must stay as it is (in the folder)
};

class KorvoFlashBackupTarget : public ::testing::TestWithParam<BackupTargetCase> {};

// Lists the names directly in the folder, without going into subfolders and without looking at
// contents. The result is sorted because a directory iterator gives no fixed order, and two
// listings could otherwise differ though the folder had not changed.
std::vector<std::filesystem::path> Entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Each case runs with --force, so the refusal is due to the kind of thing that stands at the path
// and not to its mere existence. --force lifts the rule about existing regular files and nothing
// else.
TEST_P(KorvoFlashBackupTarget, IsRefusedWithExitCode5BeforeTheBoardIsRead) {
    const BackupTargetCase& c = GetParam();
    FlashRig rig;
    const std::string path = c.make(rig);
    // Taken after make() has run, because several cases put a file, a link or a pipe in the
    // folder, and these belong to the starting state.
    const auto before = Entries(rig.folder);
    // Joining with an absolute path drops the left side, so "link.bin" becomes a path in the rig's
    // folder while "/dev/null" stays as it is. One field can thus name things inside and outside
    // the folder.
    const std::filesystem::path left = c.left.empty() ? "" : rig.folder / c.left;
    std::error_code code;
    // symlink_status looks at the link itself and not at its target. With plain status, a link
    // replaced by a regular file would still look like a regular file both times, and the change
    // would be missed.
    const auto standing = std::filesystem::symlink_status(left, code).type();
    EXPECT_EQ(rig.Run({"backup", path, "--force", "--json"}), 5) << rig.err.str();
    EXPECT_EQ(rig.board.callCount(), 0) << "the adapter was opened";
    const std::string reason = c.reason + (c.inFolder.empty() ? "" : rig.File(c.inFolder));
    EXPECT_NE(rig.err.str().find(reason), std::string::npos) << rig.err.str();
    const auto lines = rig.JsonLines();
    // One line means that the result object stands alone, with no adapter or versions event before
    // it, which agrees with an adapter that was never opened. It is an ASSERT because lines[0] is
    // used next.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0]["outcome"], "file_refused");
    EXPECT_EQ(Entries(rig.folder), before) << "a file was left behind";
    if (!c.left.empty()) {
        EXPECT_EQ(std::filesystem::symlink_status(left, code).type(), standing) << left;
    }
}

const std::vector<BackupTargetCase> kBackupTargets{
    {"Folder", [](FlashRig& rig) { return rig.folder.string(); }, "is a folder", "", ""},
    {"EmptyName", [](FlashRig&) { return std::string(); }, "file name is empty", "", ""},
    {"MissingFolder", [](FlashRig& rig) { return rig.File("absent/b.bin"); },
     "cannot be written: no such folder: ", "absent", ""},
    {"FileForAFolder",
     [](FlashRig& rig) {
         // A regular file stands where the path needs a folder, so the path "plain/b.bin" can
         // never be created. The message has to name the part that is in the way.
         WriteFile(rig.File("plain"), {1});
         return (std::filesystem::path(rig.File("plain")) / "b.bin").string();
     },
     "plain is not a folder", "", ""},
#ifndef _WIN32
    {"FolderWithoutPermission", [](FlashRig&) { return std::string("/sys/korvo-backup.bin"); },
     "cannot be written: no permission to create a file in /sys", "", ""},
    {"DeviceNode", [](FlashRig&) { return std::string("/dev/null"); },
     "/dev/null: is a character device; a backup replaces only a regular file", "", "/dev/null"},
    {"SymbolicLink",
     [](FlashRig& rig) {
         // The link points to a real file with contents, so the case is refused for being a link
         // and not for leading nowhere.
         WriteFile(rig.File("target.bin"), {1, 2, 3});
         std::filesystem::create_symlink(rig.File("target.bin"), rig.File("link.bin"));
         return rig.File("link.bin");
     },
     "is a symbolic link; a backup replaces only a regular file", "", "link.bin"},
    {"NamedPipe",
     [](FlashRig& rig) {
         // EXPECT is used here because ASSERT returns without a value and does not compile in a
         // lambda that returns a string.
         EXPECT_EQ(::mkfifo(rig.File("pipe.bin").c_str(), 0600), 0);
         return rig.File("pipe.bin");
     },
     "is a named pipe (FIFO); a backup replaces only a regular file", "", "pipe.bin"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, KorvoFlashBackupTarget, ::testing::ValuesIn(kBackupTargets),
                         [](const auto& info) { return info.param.name; });

// What stands at the backup's name may change while the board is read: the file is put in place
// only where it could have been at the start.
struct ChangedTargetCase {
    std::string name;
    // Also tells the test what to expect in the folder: with force "b.bin" is there from the
    // start, without it the file appears only during the run.
    bool force;
    std::function<void(FlashRig&)> before;     // at the start, at "b.bin"
    std::function<void(FlashRig&)> meanwhile;  // while the board is read
    std::string reason;                        // part of the message
    std::filesystem::file_type standing;       // what stays at "b.bin"
};

class KorvoFlashBackupTargetChanged : public ::testing::TestWithParam<ChangedTargetCase> {};

// The checks made at the start are not enough here, since the target changes after them. The
// program has to look again when it puts the file in place, leave what it finds there, and clear
// away its own unfinished file.
TEST_P(KorvoFlashBackupTargetChanged, LeavesWhatWasPutThere) {
    const ChangedTargetCase& c = GetParam();
    FlashRig rig;
    rig.LoadBoard(rig.image);
    c.before(rig);
    int reads = 0;
    rig.board.beforeCall = [&rig, &reads, &c](DriverCall made, int) {
        // The && keeps the counter to Read calls, and comparing the raised count with 60 makes the
        // change happen once. By then the run is past its checks and still reading the board, as
        // the backup that is interrupted at the same read shows by leaving no file.
        if (made == DriverCall::Read && ++reads == 60) {
            c.meanwhile(rig);
        }
    };
    std::vector<std::string> args{"backup", rig.File("b.bin"), "--json"};
    if (c.force) {
        args.push_back("--force");
    }
    // Taken before the run, so it has what before() made but nothing from meanwhile(). The
    // expected listing below is built from it.
    const auto before = Entries(rig.folder);
    // Exit code 1 and "file_not_written", not 5 and "file_refused": the path was acceptable at the
    // start, the board was read, and the failure came at the end.
    EXPECT_EQ(rig.Run(args), 1) << rig.err.str();
    EXPECT_NE(rig.err.str().find(c.reason), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.JsonLines().back()["outcome"], "file_not_written");
    EXPECT_EQ(std::filesystem::symlink_status(rig.File("b.bin")).type(), c.standing);
    // Both cases put a 9 there, but by different ways. Where "b.bin" is a link, reading it follows
    // the link to "other.bin", so this also shows that the backup was not written through the link
    // into its target.
    EXPECT_EQ(ReadFile(rig.File("b.bin")), (std::vector<std::uint8_t>{9}));
    std::vector<std::filesystem::path> expected = before;
    // Without force the name was free in the first listing and is taken now, so it has to be
    // added. With force it is already in the list, and adding it again would make the comparison
    // fail.
    if (!c.force) {
        expected.push_back(rig.File("b.bin"));
    }
    expected.push_back(rig.File("other.bin"));
    // The additions go on at the end, while Entries returns sorted names, so the list has to be
    // sorted again before the two are compared.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(rig.folder), expected) << "a file was left behind";
}

const std::vector<ChangedTargetCase> kChangedTargets{
    {"FileMadeWithoutForce", false, [](FlashRig&) {},
     [](FlashRig& rig) {
         WriteFile(rig.File("b.bin"), {9});
         WriteFile(rig.File("other.bin"), {8});
     },
     "exists already", std::filesystem::file_type::regular},
#ifndef _WIN32
    {"LinkPutInTheFilesPlace", true, [](FlashRig& rig) { WriteFile(rig.File("b.bin"), {7}); },
     [](FlashRig& rig) {
         WriteFile(rig.File("other.bin"), {9});
         // The old file is removed first because a symbolic link cannot be created at a name that
         // is already taken.
         std::filesystem::remove(rig.File("b.bin"));
         std::filesystem::create_symlink(rig.File("other.bin"), rig.File("b.bin"));
     },
     "is a symbolic link", std::filesystem::file_type::symlink},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, KorvoFlashBackupTargetChanged, ::testing::ValuesIn(kChangedTargets),
                         [](const auto& info) { return info.param.name; });

// Image files that the updater would not load: refused by name and reason before the adapter is
// opened, for every command that takes one.
struct BadFileCase {
    std::string name;
    std::function<std::string(FlashRig&)> make;  // returns the path to give
    std::string reason;                          // part of the message
};

// Pairs each file with each of the four commands that take one. With the 14 files of a POSIX build
// that makes 56 tests, and a new row in the table adds four more.
class KorvoFlashBadImage : public ::testing::TestWithParam<std::tuple<BadFileCase, std::string>> {};

std::vector<std::uint8_t> PlainWith(std::size_t length) {
    // The image's bytes as far as they go, then 0x5A.
    const PlainImage image = MakePlainImage();
    std::vector<std::uint8_t> bytes(length, 0x5A);
    // The min keeps the copy inside the image when a longer file is wanted. A length of
    // kImageBytes + 1 copies the whole image and leaves one 0x5A at the end, while kImageBytes - 1
    // drops the image's last byte. The header is right in both, so the length alone is the reason
    // for the refusal.
    std::copy_n(image.begin(), std::min(length, image.size()), bytes.begin());
    return bytes;
}

// Uses one fixed name, so a second call with the same rig overwrites the first file. Cases that
// need to change the file afterwards look for it under that same name.
std::string Made(FlashRig& rig, const std::vector<std::uint8_t>& bytes) {
    WriteFile(rig.File("image.bin"), bytes);
    return rig.File("image.bin");
}

TEST_P(KorvoFlashBadImage, IsRefusedWithExitCode5AndNothingSent) {
    const auto& [c, command] = GetParam();
    FlashRig rig;
    const std::string path = c.make(rig);
    std::vector<std::string> args{command};
    // restore takes its file as a plain argument, while the other three take it through --image.
    // The rest of the command line and the expected refusal are the same.
    if (command != "restore") {
        args.push_back("--image");
    }
    args.push_back(path);
    args.push_back("--json");
    EXPECT_EQ(rig.Run(args), 5);
    EXPECT_EQ(rig.board.callCount(), 0) << "the adapter was opened";
    const std::string err = rig.err.str();
    // The path followed by a colon and a blank must be in the message, so the user can tell which
    // file was refused as well as why.
    EXPECT_NE(err.find(path + ": "), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    const auto lines = rig.JsonLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0]["event"], "result");
    EXPECT_EQ(lines[0]["exit_code"], 5);
}

const std::vector<BadFileCase> kBadFiles{
    {"Missing", [](FlashRig& rig) { return rig.File("absent.bin"); }, "no such file"},
    {"Folder", [](FlashRig& rig) { return rig.folder.string(); }, "is a folder"},
    {"Empty", [](FlashRig& rig) { return Made(rig, {}); }, "is empty"},
#ifndef _WIN32
    // Readable as a file, but every read fails (the process's memory at address 0).
    {"Unreadable", [](FlashRig&) { return std::string("/proc/self/mem"); }, "cannot be read"},
    // Endless: never read, however short each read would be.
    {"EndlessDevice", [](FlashRig&) { return std::string("/dev/zero"); },
     "is a character device, not an image file"},
    {"LinkToAnEndlessDevice",
     [](FlashRig& rig) {
         // The link lies in the test's folder but leads to a device. The kind of file therefore
         // has to be judged after following the link, unlike a backup's target, where the link
         // itself is refused.
         std::filesystem::create_symlink("/dev/urandom", rig.File("random.bin"));
         return rig.File("random.bin");
     },
     "is a character device, not an image file"},
    // Opening it for reading would wait for a writer that never comes.
    {"PipeWithoutWriter",
     [](FlashRig& rig) {
         EXPECT_EQ(::mkfifo(rig.File("pipe.bin").c_str(), 0600), 0);
         return rig.File("pipe.bin");
     },
     "is a named pipe (FIFO), not an image file"},
    // Refused by the size the file system gives, which no read would reach.
    {"HugeSparseFile",
     [](FlashRig& rig) {
         // The file begins as a good image of the right length and is then stretched, so its
         // header gives no other reason to refuse it.
         Made(rig, PlainWith(kImageBytes));
         // 3 shifted left by 30 is 3 * 1073741824 = 3221225472, the number in the expected
         // message. The ULL suffix is needed because the value does not fit in a 32-bit int.
         // Growing a file this way need not take up disk space where the file system supports
         // sparse files.
         std::filesystem::resize_file(rig.File("image.bin"), 3ULL << 30);
         return rig.File("image.bin");
     },
     "is 3221225472 bytes long"},
#endif
    {"OneByteShort", [](FlashRig& rig) { return Made(rig, PlainWith(kImageBytes - 1)); },
     "is 131079 bytes long"},
    {"OneByteLong", [](FlashRig& rig) { return Made(rig, PlainWith(kImageBytes + 1)); },
     "is 131081 bytes long"},
    {"ScrambledOneByteLong",
     [](FlashRig& rig) {
         auto bytes = Scrambled(MakePlainImage());
         // A scrambled image is four times as long as a plain one, 4 * 131080 = 524320 bytes, so
         // one extra byte gives the 524321 in the message. The length has to match one of the two
         // forms exactly.
         bytes.push_back(0);
         return Made(rig, bytes);
     },
     "is 524321 bytes long"},
    {"BadMagic",
     [](FlashRig& rig) {
         auto bytes = Bytes(MakePlainImage());
         bytes[1] = 'X';
         return Made(rig, bytes);
     },
     "not \"FW\""},
    {"ByteFourNotZero",
     [](FlashRig& rig) {
         auto bytes = Bytes(MakePlainImage());
         // Only this byte is changed, so the letters "FW" and the length still pass and the check
         // on byte 4 has to catch the file by itself.
         bytes[4] = 1;
         return Made(rig, bytes);
     },
     "byte 4 of its header is 0x01"},
    {"ScrambledBadMagic",
     [](FlashRig& rig) {
         auto image = MakePlainImage();
         // The wrong letter goes in before scrambling, so it cannot be seen in the file as it
         // stands. The check has to be made on the unscrambled bytes.
         image[0] = 'G';
         return Made(rig, Scrambled(image));
     },
     "not \"FW\""},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashBadImage,
    ::testing::Combine(::testing::ValuesIn(kBadFiles),
                       ::testing::Values("info", "write", "verify", "restore")),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + std::get<1>(info.param); });

// How a write ends, by the window's words for it, the exit code and the result event.
struct OutcomeCase {
    std::string name;
    // Gets the board alone and not the rig. A case that needs another carried image therefore asks
    // for it with the carriesCommandPairs flag.
    std::function<void(EmulatedBoard&)> setUp;
    int exitCode;
    std::string outcome;
    std::string words;                 // the window's, in the message on stderr
    bool carriesCommandPairs = false;  // the carried image holds "WF" and a low address in its data
};

class KorvoFlashOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(KorvoFlashOutcome, EndsWithTheWindowsWordsAndItsExitCode) {
    const OutcomeCase& c = GetParam();
    FlashRig rig;
    if (c.carriesCommandPairs) {
        // The plain image and its scrambled form are kept on the rig as a pair and have to change
        // together, since write uses the carried form. This must also come before Run.
        rig.image = MakeCommandPairsImage();
        rig.carried = Scrambled(rig.image);
    }
    c.setUp(rig.board);
    EXPECT_EQ(rig.Run({"--json", "write"}), c.exitCode) << rig.err.str();
    EXPECT_NE(rig.err.str().find(c.words), std::string::npos) << rig.err.str();
    const auto lines = rig.JsonLines();
    ASSERT_FALSE(lines.empty());
    // Holds for each line and not just the last, so a script can sort the output by its "event"
    // field without meeting an object that lacks one.
    for (const auto& line : lines) {
        EXPECT_TRUE(line.contains("event")) << line.dump();
    }
    EXPECT_EQ(lines.back()["event"], "result");
    EXPECT_EQ(lines.back()["outcome"], c.outcome);
    EXPECT_EQ(lines.back()["exit_code"], c.exitCode);
    // The same words must be in the result object as on stderr, so a script that reads JSON gets
    // the message a person would have seen.
    EXPECT_NE(lines.back()["message"].get<std::string>().find(c.words), std::string::npos);
}

// An adapter that is listed but will not open: the window's words, then why, as far as the
// system shows it, and what to do.
struct AdapterProblemCase {
    std::string name;
    PortProblem problem;
    std::string outcome;
    // The test joins this to the window's words with one blank and compares the whole message, so
    // any change in the wording of the advice has to be made here too.
    std::string advice;    // after the window's words
    std::string listedAs;  // list --probe's line ends so
};

class KorvoFlashAdapterProblem : public ::testing::TestWithParam<AdapterProblemCase> {};

TEST_P(KorvoFlashAdapterProblem, IsNamedWithWhatToDo) {
    const AdapterProblemCase& c = GetParam();
    FlashRig rig;
    const PortProblem problem = c.problem;
    // Replaces the rig's diagnosis with the one of the case. This is how a test can show a missing
    // permission or a program holding the port without either being true of the machine it runs
    // on.
    rig.diagnose = [problem](const AdapterInfo&) { return problem; };
    // Several opens are made to fail, not just one, because the test runs three commands on this
    // one board after the setup.
    for (int call = 1; call <= 4; ++call) {
        rig.board.FailCall(DriverCall::OpenEx, call, kFtDeviceNotOpened);
    }
    EXPECT_EQ(rig.Run({"write", "--json"}), 3) << rig.err.str();
    const auto result = rig.JsonLines().back();
    EXPECT_EQ(result["outcome"], c.outcome);
    EXPECT_EQ(result["message"], "USB Error! - Serial Link interface not found! " + c.advice);
    EXPECT_EQ(rig.BlockWritesSent(), 0);

    EXPECT_EQ(rig.Run({"list", "--json"}), 0) << rig.err.str();
    // in_use is true just for the case where another program holds the adapter. A missing
    // permission, or no cause shown, also keeps it from opening but must not be reported as in
    // use.
    EXPECT_EQ(rig.JsonLines()[0]["in_use"], c.outcome == "adapter_in_use");
    EXPECT_EQ(rig.Run({"list", "--probe"}), 0) << rig.err.str();
    const std::string listed = rig.out.str();
    // Compares the end of the output: as many characters as listedAs has, and one more for the
    // closing newline. The start of the line, which describes the adapter, is left out of the
    // check.
    EXPECT_EQ(listed.substr(listed.size() - c.listedAs.size() - 1), c.listedAs + "\n") << listed;
}

// The rows also cover diagnoses with gaps. An empty group name becomes "dialout" in the advice, a
// process without a name becomes "a program" with its pid, and an empty list of processes becomes
// "another program".
INSTANTIATE_TEST_SUITE_P(
    Problems, KorvoFlashAdapterProblem,
    ::testing::Values(
        AdapterProblemCase{"NothingShown",
                           {},
                           "no_adapter",
                           std::string(cli::kNoAdapterAdvice),
                           "cannot be opened"},
        AdapterProblemCase{"PermissionDenied",
                           {PortProblem::Kind::PermissionDenied, "uucp", {}},
                           "permission_denied",
                           "This user may not open 0x1011: add it to the uucp group (sudo usermod "
                           "-aG uucp $USER, then log in again), or install the package's udev rule "
                           "(60-korvo-updater.rules).",
                           "cannot be opened: permission denied"},
        AdapterProblemCase{"PermissionDeniedGroupUnnamed",
                           {PortProblem::Kind::PermissionDenied, "", {}},
                           "permission_denied",
                           "This user may not open 0x1011: add it to the dialout group (sudo "
                           "usermod -aG dialout $USER, then log in again), or install the "
                           "package's udev rule (60-korvo-updater.rules).",
                           "cannot be opened: permission denied"},
        AdapterProblemCase{"InUse",
                           {PortProblem::Kind::InUse, "", {{"minicom", 4242}, {"", 7}}},
                           "adapter_in_use",
                           "0x1011 is in use by minicom (pid 4242), a program (pid 7): end that "
                           "program, then run korvo-flash again.",
                           "cannot be opened: in use by minicom (pid 4242), a program (pid 7)"},
        AdapterProblemCase{"InUseByNoOneShown",
                           {PortProblem::Kind::InUse, "", {}},
                           "adapter_in_use",
                           "0x1011 is in use by another program: end that program, then run "
                           "korvo-flash again.",
                           "cannot be opened: in use by another program"}),
    [](const auto& info) { return info.param.name; });

// Replaces the loader's answers to block writes, numbered from 1 and with both ends included, by
// one that is no acknowledgement. A block gets 50 tries, so 1 to 50 uses up all those of block 1,
// the first written. The boot block is written last, as the 63rd, so 63 to 112 does the same to
// it.
void RefuseWrites(EmulatedBoard& board, int from, int to) {
    for (int i = from; i <= to; ++i) {
        board.EditAnswer('W', i, [](auto& answer) { answer = {'N', 'O'}; });
    }
}

// Inverting all bits of the first byte makes it wrong whatever the block holds. A write reads each
// block back once when nothing fails, so read answer 10 is block 10's, and 10 to 59 covers its 50
// tries.
void CorruptReads(EmulatedBoard& board, int from, int to) {
    for (int i = from; i <= to; ++i) {
        board.EditAnswer('R', i, [](auto& answer) { answer[0] ^= 0xFF; });
    }
}

// Edits the first write made only of fillers, among the writes numbered `from` to `from + 40`.
void EditFirstFillers(EmulatedBoard& board, int from, const EmulatedBoard::Edit& edit) {
    // The flag is shared by the 41 edits set up below, each of which keeps its own copy of the
    // pointer. It has to live on the heap because the edits run long after this function has
    // returned.
    auto done = std::make_shared<bool>(false);
    // The place of the first fillers among the writes is not fixed, so a stretch of writes is
    // watched and the edit is applied to the first one that matches.
    for (int i = from; i <= from + 40; ++i) {
        board.EditReceived(i, [done, edit](std::vector<std::uint8_t>& bytes) {
            // The length is tested because all_of is true for an empty range, and because a write
            // of one or two bytes is too short to count as a run of fillers.
            const bool fillers = bytes.size() > 2 && std::all_of(bytes.begin(), bytes.end(),
                                                                 [](auto b) { return b == 0x04; });
            if (fillers && !*done) {
                *done = true;
                edit(bytes);
            }
        });
    }
}

// Two writes come before block 1, and each block then takes three: its "WF", its data and its
// read-back. Block n's "WF" is thus write 3 + 3 * (n - 1), which for block 43 is 129. This holds
// only while nothing before it has been sent again.
constexpr int kBlock43Header = 3 + 3 * 42;  // the number of block 43's "WF" among the writes

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashOutcome,
    ::testing::Values(
        OutcomeCase{"Done", [](EmulatedBoard&) {}, 0, "done", "Flash Complete!"},
        OutcomeCase{"NoAdapter", [](EmulatedBoard& b) { b.descriptions = {"Another Adapter"}; }, 3,
                    "no_adapter", "Serial Link interface not found!"},
        OutcomeCase{"AdapterInUse",
                    [](EmulatedBoard& b) {
                        // Both opens of this run have to fail. The outcome is "no_adapter"
                        // although the case is named for an adapter in use, since "adapter_in_use"
                        // needs a diagnosis that says so, as in KorvoFlashAdapterProblem.
                        b.FailCall(DriverCall::OpenEx, 1, kFtDeviceNotOpened);
                        b.FailCall(DriverCall::OpenEx, 2, kFtDeviceNotOpened);
                    },
                    3, "no_adapter", "Serial Link interface not found!"},
        OutcomeCase{"NotInUpdateMode",
                    [](EmulatedBoard& b) {
                        // The first two bytes of the identify answer are changed and the version
                        // is left in place, so the refusal rests on the letters alone.
                        b.loader().identifyAnswer = {'X', 'Y', 0, 0x17};
                    },
                    4, "not_in_update_mode", "Korvo not in update mode! "},
        OutcomeCase{"AdapterGoneInTheDeviceCheck",
                    [](EmulatedBoard& b) { b.FailCall(DriverCall::Purge, 1, kFtIoError); }, 4,
                    "connection_failure", "USB Connection Failure!"},
        OutcomeCase{"BlockRefused", [](EmulatedBoard& b) { RefuseWrites(b, 1, 50); }, 1,
                    "write_failed", "Device write error! Data is corrupted!  Re-try update!"},
        OutcomeCase{"BlockReadsBackWrong", [](EmulatedBoard& b) { CorruptReads(b, 10, 59); }, 1,
                    "verify_failed", "Device verify error!  Data is corrupted!  Re-try update!"},
        OutcomeCase{"UnpluggedMidway", [](EmulatedBoard& b) { b.UnplugAtCall(330); }, 4,
                    "adapter_gone", "Re-try update! The adapter went away"},
        // Silence is not a fault: the box of the block and attempt, without the warning, until
        // the boot block's "WF" has gone out.
        OutcomeCase{"BoardStopsAnsweringFromTheTenthBlocksReadBack",
                    [](EmulatedBoard& b) { b.DieAfterAnswer('W', 10); }, 1,
                    "board_stopped_answering",
                    "Device verify error!  Data is corrupted!  Re-try update! The board stopped "
                    "answering"},
        OutcomeCase{"BoardStopsAnsweringFromTheEleventhBlocksWrite",
                    [](EmulatedBoard& b) { b.DieAfterAnswer('R', 10); }, 1,
                    "board_stopped_answering", "The board stopped answering"},
        OutcomeCase{"BoardStopsAnsweringOnceTheBootBlocksWriteWentOut",
                    [](EmulatedBoard& b) { b.DieAfterAnswer('R', 62); }, 7, "boot_block_at_risk",
                    "** DO NOT POWER OFF BOARD!! **"},
        // Block 43's "WF" gains a byte on its way and loses it from its echo: the echo is right,
        // but a loader that wraps past 65,535 writes the boot block, one byte early. The
        // acknowledgement that comes before the block's last byte leaves every block in doubt,
        // so a later failure warns.
        OutcomeCase{"TwoFaultsThatCancelInTheEchoThenABlockRefused",
                    [](EmulatedBoard& b) {
                        // This behaviour is a setting of the emulated loader, and it has to be
                        // switched on before the run for the misplaced write to reach the boot
                        // block.
                        b.loader().choices.wrapsAtFlashEnd = true;
                        // Index 2 is the first place after the letters "WF", so the command is
                        // still recognised while what follows it moves along by one byte.
                        b.EditReceived(kBlock43Header, [](auto& bytes) {
                            bytes.insert(bytes.begin() + 2, std::uint8_t{0x01});
                        });
                        // The same index is taken out of the echo. The echo shows what arrived, so
                        // without this edit the extra byte would be seen at once and the block
                        // sent again.
                        b.EditEcho(kBlock43Header,
                                   [](auto& bytes) { bytes.erase(bytes.begin() + 2); });
                        // The later refusals only make the run fail. What the case checks is the
                        // ending: exit code 7 and the warning, where a refused block on an
                        // undisturbed run ends with 1. The range is much wider than one block's 50
                        // tries, so it still uses them up if earlier faults have shifted the
                        // count.
                        RefuseWrites(b, 60, 200);
                    },
                    7, "boot_block_at_risk", "** DO NOT POWER OFF BOARD!! **"},
        // Block 43's "WF" is lost on its way and put back in the echo: the loader, idle, takes
        // the block's data for commands and meets a "WF" into the boot block there. Nothing the
        // echo shows is wrong; the loader's answers are.
        OutcomeCase{"TwoFaultsLeaveTheLoaderIdleDuringAWritesDataThenABlockRefused",
                    [](EmulatedBoard& b) {
                        b.EditReceived(kBlock43Header, [](auto& bytes) {
                            // Takes away the first two bytes, the letters "WF", on their way to
                            // the board. The rest of that write still arrives, but with no command
                            // in front of it.
                            bytes.erase(bytes.begin(), bytes.begin() + 2);
                        });
                        b.EditEcho(kBlock43Header, [](auto& bytes) {
                            // Puts the two letters back at the start of the echo, so the program
                            // sees exactly what it sent and has to learn of the fault from the
                            // loader's answers.
                            bytes.insert(bytes.begin(), {std::uint8_t{'W'}, std::uint8_t{'F'}});
                        });
                        RefuseWrites(b, 60, 200);
                    },
                    7, "boot_block_at_risk", "** DO NOT POWER OFF BOARD!! **", true},
        // Block 43's "F" is lost on its way, which the echo shows; the last byte of the recovery's
        // first fillers becomes a "W" on its way, which the echo shows too.
        OutcomeCase{
            "AFaultInTheRecoverysFillersThenABlockRefused",
            [](EmulatedBoard& b) {
                // Index 1 is the "F", so the loader is left with a lone "W". The echo is not
                // touched, and the program starts its recovery because of what it shows.
                b.EditReceived(kBlock43Header, [](auto& bytes) { bytes.erase(bytes.begin() + 1); });
                // The search begins with write 130, the one after block 43's header. Turning the
                // last filler into "W" leaves the loader with the first letter of a write command
                // just when the recovery counts on it being idle, so the bytes that follow could
                // complete that command.
                EditFirstFillers(b, kBlock43Header + 1, [](auto& bytes) { bytes.back() = 'W'; });
                RefuseWrites(b, 60, 200);
            },
            7, "boot_block_at_risk", "** DO NOT POWER OFF BOARD!! **"},
        OutcomeCase{"BootBlockRefused", [](EmulatedBoard& b) { RefuseWrites(b, 63, 112); }, 7,
                    "boot_block_at_risk", "** DO NOT POWER OFF BOARD!! **"},
        OutcomeCase{"BootBlockReadsBackWrong", [](EmulatedBoard& b) { CorruptReads(b, 63, 112); },
                    7, "boot_block_at_risk", "** DO NOT POWER OFF BOARD!! **"}),
    [](const auto& info) { return info.param.name; });

// How a verify or a backup ends when the board's blocks cannot be read: no backup file, and
// never a write.
struct ReadOutcomeCase {
    std::string name;
    std::function<void(EmulatedBoard&)> setUp;
    int exitCode;
    std::string outcome;
};

// Runs both commands against both faults, since verify and backup read the board in the same way
// and must give the same exit code and outcome for the same fault.
class KorvoFlashReadOutcome
    : public ::testing::TestWithParam<std::tuple<ReadOutcomeCase, std::string>> {};

TEST_P(KorvoFlashReadOutcome, EndsWithItsExitCodeAndLeavesNoFile) {
    const auto& [c, command] = GetParam();
    FlashRig rig;
    // The board is loaded with the carried image, so verify would end with 0 and not 6 if the
    // fault went unnoticed.
    rig.LoadBoard(rig.image);
    c.setUp(rig.board);
    std::vector<std::string> args{command, "--json"};
    if (command == "backup") {
        args.push_back(rig.File("b.bin"));
    }
    EXPECT_EQ(rig.Run(args), c.exitCode) << rig.err.str();
    EXPECT_EQ(rig.JsonLines().back()["outcome"], c.outcome);
    EXPECT_EQ(rig.BlockWritesSent(), 0);
    // backup may have read 20 good blocks before it fails, and none of them may be left in a
    // partial file. For verify the folder is empty from the start and must stay so.
    EXPECT_TRUE(std::filesystem::is_empty(rig.folder)) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashReadOutcome,
    ::testing::Combine(::testing::Values(
                           // Block 20's answers all come short: its budget of 50 reads runs out.
                           ReadOutcomeCase{"BlockNeverReadWhole",
                                           [](EmulatedBoard& b) {
                                               // Blocks are read from 0 upward, so block 20 is
                                               // answered by the 21st read. Fifty tries then run
                                               // from 21 to 70, and with each cut to 1000 of its
                                               // 2048 bytes none of them can be accepted.
                                               for (int i = 21; i <= 70; ++i) {
                                                   b.EditAnswer('R', i,
                                                                [](auto& a) { a.resize(1000); });
                                               }
                                           },
                                           1, "read_failed"},
                           ReadOutcomeCase{"AdapterUnplugged",
                                           [](EmulatedBoard& b) { b.UnplugAtCall(150); }, 4,
                                           "connection_failure"}),
                       ::testing::Values("verify", "backup")),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + std::get<1>(info.param); });

TEST(KorvoFlashJson, AWriteReportsAdapterVersionsEveryBlockAndTheResult) {
    FlashRig rig;
    // In a write the blocks start at 1, so the seventh read-back is block 7's. The edit spoils
    // that one answer, and the second read returns the flash's true contents.
    rig.board.EditAnswer('R', 7, [](auto& answer) { answer[0] ^= 0xFF; });  // block 7 read twice
    ASSERT_EQ(rig.Run({"write", "--json"}), 0) << rig.err.str();
    const auto lines = rig.JsonLines();
    ASSERT_GE(lines.size(), 3U);
    // Compares whole objects, so a field added to this event makes the test fail, as does one
    // removed. The versions event below is held to the same rule.
    EXPECT_EQ(lines[0], nlohmann::json({{"event", "adapter"},
                                        {"serial", "KORVO001"},
                                        {"description", "Fendral Serial Link"}}));
    EXPECT_EQ(lines[1],
              nlohmann::json({{"event", "versions"},
                              {"board", "1.7"},
                              {"image", "1.8"},
                              {"image_sha256", Sha256Hex(rig.image.data(), rig.image.size())}}));
    std::vector<int> blocks;
    int recovered = -1;
    for (const auto& line : lines) {
        if (line["event"] == "block") {
            EXPECT_EQ(line["action"], "written");
            // The address is the block number times 1024, not the 2048 bytes that a block holds.
            // Block 7 is at 7168.
            EXPECT_EQ(line["device_address"], line["block"].get<int>() * 1024);
            blocks.push_back(line["block"]);
        } else if (line["event"] == "recovered") {
            recovered = line["block"];
        }
    }
    // The boot block, number 0, goes last, so a failure in any of the 62 blocks before it leaves
    // the old boot block in place. The list also shows that block 7 is reported once as written
    // although it was read twice.
    std::vector<int> expected;
    for (int b = 1; b <= 62; ++b) {
        expected.push_back(b);
    }
    expected.push_back(0);
    EXPECT_EQ(blocks, expected);
    EXPECT_EQ(recovered, 7);
    EXPECT_EQ(lines.back()["event"], "result");
    EXPECT_EQ(lines.back()["outcome"], "done");
    EXPECT_EQ(lines.back()["exit_code"], 0);
}

TEST(KorvoFlashJson, BackupAndVerifyReportEveryBlockRead) {
    FlashRig rig;
    rig.LoadBoard(rig.image);
    // Both commands run on one rig. Each run's JSON is looked at by itself, which is why the block
    // count below starts from 0 again for the second command.
    for (const auto& [args, action] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--json", "verify"}, "verified"},
             {{"backup", rig.File("b.bin"), "--json"}, "read"}}) {
        ASSERT_EQ(rig.Run(args), 0) << rig.err.str();
        const auto lines = rig.JsonLines();
        int blocks = 0;
        for (const auto& line : lines) {
            if (line["event"] == "block") {
                EXPECT_EQ(line["action"], action);
                // The counter is also the number expected next, so this checks order, gaps and
                // repeats together. The blocks must come as 0, 1, 2 and so on up to 62, unlike in
                // a write, where block 0 is last.
                EXPECT_EQ(line["block"], blocks);
                ++blocks;
            }
        }
        EXPECT_EQ(blocks, 63);
        EXPECT_EQ(lines.back()["event"], "result");
        EXPECT_EQ(lines.back()["exit_code"], 0);
    }
}

// Wrong command lines: exit code 2, nothing sent.
class KorvoFlashUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(KorvoFlashUsage, IsRefusedWithExitCode2) {
    FlashRig rig;
    EXPECT_EQ(rig.Run(GetParam()), 2);
    EXPECT_EQ(rig.board.callCount(), 0);
    EXPECT_FALSE(rig.err.str().empty());
}

// Besides a missing command, an unknown one, missing files or values and extra words, this
// includes a trace file that cannot be created. It counts as a usage error too and is found before
// the adapter is opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashUsage,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"flash"},
                      std::vector<std::string>{"backup"}, std::vector<std::string>{"restore"},
                      std::vector<std::string>{"write", "--probe"},
                      std::vector<std::string>{"write", "--image"},
                      std::vector<std::string>{"info", "verify"},
                      std::vector<std::string>{"write", "--trace", "/nonexistent/folder/t.txt"}));

// An empty value, as a script whose variable is unset gives it: refused with what the option
// takes, never read as none (an empty --image would write the carried image).
struct EmptyValueCase {
    std::vector<std::string> args;
    std::string err;
};

class KorvoFlashEmptyValue : public ::testing::TestWithParam<EmptyValueCase> {};

TEST_P(KorvoFlashEmptyValue, IsAUsageErrorThatSaysWhatTheOptionTakes) {
    FlashRig rig;
    // Gives the run a place for its record. The check at the end is then worth something: the file
    // would exist if the command had gone far enough to record anything.
    rig.defaultRecord = rig.File("record.sqlite3");
    EXPECT_EQ(rig.Run(GetParam().args), 2);
    EXPECT_EQ(rig.board.callCount(), 0);
    EXPECT_NE(rig.err.str().find(GetParam().err), std::string::npos) << rig.err.str();
    EXPECT_FALSE(std::filesystem::exists(rig.defaultRecord));
}

// The empty value is given as a word of its own, joined with an equals sign, through a short
// option and before the command word. These are separate ways into the option parser, and each has
// to reach the same refusal.
INSTANTIATE_TEST_SUITE_P(
    Options, KorvoFlashEmptyValue,
    ::testing::Values(
        EmptyValueCase{{"write", "--image", ""}, "--image needs a value: --image FILE"},
        EmptyValueCase{{"write", "--image="}, "--image needs a value: --image FILE"},
        EmptyValueCase{{"write", "-i", ""}, "--image needs a value"},
        EmptyValueCase{{"--image", "", "write"}, "--image needs a value"},
        EmptyValueCase{{"info", "--serial", ""}, "--serial needs a value"},
        EmptyValueCase{{"info", "--port", ""}, "--port needs a value"},
        EmptyValueCase{{"verify", "--trace", ""}, "--trace needs a value"},
        EmptyValueCase{{"write", "--record", ""}, "--record needs a value"},
        EmptyValueCase{{"write", "--label", ""}, "--label needs a value"},
        EmptyValueCase{{"write", "--expect-sha256", ""}, "--expect-sha256 needs a value"},
        EmptyValueCase{{"record", "--since", ""}, "--since needs a value"},
        EmptyValueCase{{"record", "--serial", ""}, "--serial needs a value"},
        EmptyValueCase{{"record", "--outcome", ""}, "--outcome needs a value"},
        EmptyValueCase{{"station", "--retries", ""}, "--retries needs a value"},
        EmptyValueCase{{"station", "--limit", ""}, "--limit needs a value"},
        EmptyValueCase{{"restore", ""}, "restore needs FILE"}));

// The message is compared in full, so adding or renaming a command means changing this text as
// well.
TEST(KorvoFlashUsage, WithoutACommandNamesEveryCommand) {
    FlashRig rig;
    EXPECT_EQ(rig.Run({}), 2);
    EXPECT_EQ(rig.err.str(),
              "korvo-flash: give a command: list, info, write, verify, backup, restore, station, "
              "record, doctor or help\n");
}

// A command's help tells its own options only: the record's filters are in record's help.
TEST(KorvoFlashUsage, ABoardCommandsHelpSaysNothingOfTheRecordsFilters) {
    FlashRig rig;
    for (const std::string command : {"info", "write", "verify", "backup", "restore", "station"}) {
        EXPECT_EQ(rig.Run({"help", command}), 0);
        EXPECT_EQ(rig.out.str().find("with record"), std::string::npos) << rig.out.str();
        EXPECT_EQ(rig.out.str().find("show only"), std::string::npos) << rig.out.str();
    }
    EXPECT_EQ(rig.Run({"help", "record"}), 0);
    // Shows that the filter's text does exist in the help where it belongs. If the wording were
    // changed everywhere, the checks above would go on passing without testing anything.
    EXPECT_NE(rig.out.str().find("Only the rows labelled TEXT"), std::string::npos);
}

TEST(KorvoFlashUsage, HelpNamesEveryExitCodeAndVersionTheProgramsVersion) {
    FlashRig rig;
    EXPECT_EQ(rig.Run({"--help"}), 0);
    // Each code is looked for with two blanks before it and one after. This way "  1 " cannot be
    // found inside the line for 130 or 143, nor "  0 " at the end of 130.
    for (const std::string code : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  7 ",
                                   "  129 ", "  130 ", "  143 "}) {
        EXPECT_NE(rig.out.str().find(code), std::string::npos) << code;
    }
    EXPECT_EQ(rig.Run({"--version"}), 0);
    EXPECT_EQ(rig.out.str(), "korvo-flash 1.7\n");
    EXPECT_EQ(rig.board.callCount(), 0);
}

// Each command's help, by `help COMMAND` and by `COMMAND --help` alike: its usage, the options
// it takes and no other, in lines of at most 80 columns.
struct HelpCase {
    std::string command;
    std::string usage;
    std::vector<std::string> listed;
    std::vector<std::string> notListed;
};

class KorvoFlashHelp : public ::testing::TestWithParam<HelpCase> {};

void ExpectLinesOfAtMost80Columns(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // size() counts bytes, which equals columns as long as the help is plain ASCII. A letter
        // that takes several bytes would count more than once here.
        EXPECT_LE(line.size(), 80U) << line;
    }
}

// True when `help` lists `option` as one of its own: at the start of an option's line.
bool Lists(const std::string& help, const std::string& option) {
    // An option's line may begin with its short form, so there are two places to look. In "  -i,
    // --image FILE" the first search finds "-i" at the start of the line and the second finds
    // "--image" after the comma. The third is for a long form that ends its line. Options named in
    // running text are not meant to count.
    return help.find("\n  " + option) != std::string::npos ||
           help.find(", " + option + " ") != std::string::npos ||
           help.find(", " + option + "\n") != std::string::npos;
}

TEST_P(KorvoFlashHelp, ListsTheOptionsThatApplyAndNoOthers) {
    const HelpCase& c = GetParam();
    FlashRig rig;
    for (const auto& args : std::vector<std::vector<std::string>>{{"help", c.command},
                                                                  {c.command, "--help"},
                                                                  {c.command, "-h"},
                                                                  {"--help", c.command}}) {
        // Adds the words of the command line to any failure message below, which would otherwise
        // not tell which of the four spellings went wrong.
        SCOPED_TRACE(args[0] + " " + args[1]);
        EXPECT_EQ(rig.Run(args), 0) << rig.err.str();
        const std::string help = rig.out.str();
        // rfind with position 0 can match only at the very start, so this asks whether the help
        // begins with the usage line. The same idiom is used in other tests here.
        EXPECT_EQ(help.rfind("Usage: " + c.usage + "\n", 0), 0U) << help;
        for (const std::string& option : c.listed) {
            EXPECT_TRUE(Lists(help, option)) << option << " not in\n" << help;
        }
        for (const std::string& option : c.notListed) {
            EXPECT_FALSE(Lists(help, option)) << option << " in\n" << help;
        }
        ExpectLinesOfAtMost80Columns(help);
        // Help that was asked for goes to stdout and leaves stderr empty, so it can be piped to a
        // pager or searched.
        EXPECT_EQ(rig.err.str(), "");
    }
    EXPECT_EQ(rig.board.callCount(), 0);
}

// --force is listed even for commands that write no file of the user's, because --trace may have
// to replace one. restore differs from write in having no --all and no --image, since its image
// comes as the FILE argument.
INSTANTIATE_TEST_SUITE_P(
    Commands, KorvoFlashHelp,
    ::testing::Values(
        HelpCase{"list",
                 "korvo-flash list [OPTIONS]",
                 {"--probe", "--json", "-j"},
                 {"--serial", "--port", "--all", "--trace", "--image", "--force", "--record"}},
        HelpCase{"info",
                 "korvo-flash info [OPTIONS]",
                 {"--image", "-i", "--serial", "-s", "--port", "-p", "--all", "--json", "--trace",
                  "--expect-sha256", "--force"},
                 {"--probe", "--version", "--record", "--label"}},
        HelpCase{"write",
                 "korvo-flash write [OPTIONS]",
                 {"--image", "--serial", "--port", "--all", "--json", "--trace", "--record",
                  "--no-record", "--label", "--expect-sha256", "--force"},
                 {"--probe", "--since", "--sync"}},
        HelpCase{"verify",
                 "korvo-flash verify [OPTIONS]",
                 {"--image", "--serial", "--port", "--all", "--json", "--trace", "--record",
                  "--no-record", "--label", "--expect-sha256", "--force"},
                 {"--probe", "--csv"}},
        HelpCase{"backup",
                 "korvo-flash backup [OPTIONS] FILE",
                 {"FILE", "--force", "-f", "--serial", "--port", "--all", "--json", "--trace",
                  "--record", "--no-record", "--label"},
                 {"--image", "--probe", "--expect-sha256"}},
        HelpCase{"restore",
                 "korvo-flash restore [OPTIONS] FILE",
                 {"FILE", "--serial", "--port", "--json", "--trace", "--record", "--no-record",
                  "--label", "--expect-sha256", "--force"},
                 {"--all", "--image", "--probe"}},
        HelpCase{"record",
                 "korvo-flash record [OPTIONS]",
                 {"--record", "--since", "--serial", "-s", "--label", "--outcome", "--json", "-j",
                  "--csv", "--summary", "--sync"},
                 {"--all", "--port", "--image", "--trace", "--no-record", "--expect-sha256"}},
        HelpCase{"help",
                 "korvo-flash help [OPTIONS] [COMMAND]",
                 {"COMMAND", "--help"},
                 {"--json", "--serial", "--all"}}),
    [](const auto& info) { return info.param.command; });

TEST(KorvoFlashHelp, TopLevelListsEveryCommandAndOptionWithin80Columns) {
    FlashRig rig;
    for (const auto& args : std::vector<std::vector<std::string>>{{"help"}, {"--help"}, {"-h"}}) {
        EXPECT_EQ(rig.Run(args), 0);
        const std::string help = rig.out.str();
        // The command names carry a newline and two blanks in front, which ties them to the start
        // of their own line. A plain search for "list" or "write" would also find these words in
        // descriptions.
        for (const std::string word : {"\n  list ",           "\n  info ",
                                       "\n  write ",          "\n  verify ",
                                       "\n  backup ",         "\n  restore ",
                                       "\n  help ",           "\n  record ",
                                       "\n  --all ",          "-i, --image FILE",
                                       "-s, --serial S",      "-p, --port P",
                                       "-f, --force",         "-j, --json",
                                       "--trace FILE",        "--probe",
                                       "--version",           "--record FILE|URL",
                                       "--no-record",         "--label TEXT",
                                       "--expect-sha256 HEX", "--since DATE",
                                       "--outcome OUTCOME",   "--csv",
                                       "--summary",           "--sync"}) {
            EXPECT_NE(help.find(word), std::string::npos) << word;
        }
        ExpectLinesOfAtMost80Columns(help);
    }
}

// A word that is no command: named, with the nearest command when one is near, exit code 2.
struct UnknownCommandCase {
    std::vector<std::string> args;
    std::string said;  // the whole of stderr
};

class KorvoFlashUnknownCommand : public ::testing::TestWithParam<UnknownCommandCase> {};

TEST_P(KorvoFlashUnknownCommand, IsNamedWithTheNearestCommand) {
    const UnknownCommandCase& c = GetParam();
    FlashRig rig;
    EXPECT_EQ(rig.Run(c.args), 2);
    // The whole of stderr is compared, so the cases with no near command also show that no guess
    // is offered. "flash" and "x" are told that they are unknown and nothing more.
    EXPECT_EQ(rig.err.str(), c.said);
    EXPECT_EQ(rig.out.str(), "");
    EXPECT_EQ(rig.board.callCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KorvoFlashUnknownCommand,
    ::testing::Values(
        UnknownCommandCase{{"wirte"},
                           "korvo-flash: unknown command 'wirte'; did you mean 'write'?\n"},
        UnknownCommandCase{{"verfy"},
                           "korvo-flash: unknown command 'verfy'; did you mean 'verify'?\n"},
        UnknownCommandCase{{"bakcup", "b.bin"},
                           "korvo-flash: unknown command 'bakcup'; did you mean 'backup'?\n"},
        UnknownCommandCase{{"--serial", "KORVO001", "restroe", "b.bin"},
                           "korvo-flash: unknown command 'restroe'; did you mean 'restore'?\n"},
        UnknownCommandCase{{"help", "lst"},
                           "korvo-flash: unknown command 'lst'; did you mean 'list'?\n"},
        UnknownCommandCase{{"flash"}, "korvo-flash: unknown command 'flash'\n"},
        UnknownCommandCase{{"x"}, "korvo-flash: unknown command 'x'\n"}));

// Options before the command word: taken as after it where that reads one way only.
struct OptionFirstCase {
    std::string name;
    // The placeholder is needed because the real path contains the rig's folder, which is not
    // known when the table is built.
    std::vector<std::string> args;  // "IMAGE" stands for an image file of version 1.9
    int exitCode;
    std::string out;  // the start of stdout
    std::string err;  // part of stderr
};

class KorvoFlashOptionBeforeCommand : public ::testing::TestWithParam<OptionFirstCase> {};

TEST_P(KorvoFlashOptionBeforeCommand, IsTakenWhereUnambiguous) {
    const OptionFirstCase& c = GetParam();
    FlashRig rig;
    // Version 1.9 sets this file apart from the carried image's 1.8, so "image 1.9" in the output
    // proves that the --image given before the command was used.
    WriteFile(rig.File("image.bin"), Bytes(MakePlainImage(0x19)));
    std::vector<std::string> args = c.args;
    // Replaces just the words that equal "IMAGE" exactly, in a copy of the case's list, since the
    // parameter itself is const.
    std::replace(args.begin(), args.end(), std::string("IMAGE"), rig.File("image.bin"));
    EXPECT_EQ(rig.Run(args), c.exitCode) << rig.err.str();
    // An empty string is found at position 0 of any text, so a row with an empty out or err makes
    // no demand on that stream.
    EXPECT_EQ(rig.out.str().rfind(c.out, 0), 0U) << rig.out.str();
    EXPECT_NE(rig.err.str().find(c.err), std::string::npos) << rig.err.str();
    if (c.exitCode == 2) {
        EXPECT_EQ(rig.board.callCount(), 0);
    }
}

// "--trace info" reads two ways because info could be the trace's file name or the command with
// the value forgotten. The program refuses rather than choose, even where a further word such as
// verify would settle it. In the rows that are taken, the value is no command name.
INSTANTIATE_TEST_SUITE_P(
    Rows, KorvoFlashOptionBeforeCommand,
    ::testing::Values(
        OptionFirstCase{"Json", {"--json", "info"}, 0, "{\"event\":\"adapter\"", ""},
        OptionFirstCase{"ShortJson", {"-j", "info"}, 0, "{\"event\":\"adapter\"", ""},
        OptionFirstCase{"Image", {"--image", "IMAGE", "info"}, 0, "board 1.7\nimage 1.9\n", ""},
        OptionFirstCase{"SerialAndImage",
                        {"-s", "KORVO001", "-i", "IMAGE", "info"},
                        0,
                        "board 1.7\nimage 1.9\n",
                        ""},
        OptionFirstCase{"BothSides", {"-j", "info", "--image", "IMAGE"}, 0, "{\"event\"", ""},
        OptionFirstCase{"NotTakenByTheCommand",
                        {"--probe", "write"},
                        2,
                        "",
                        "korvo-flash: write takes no option --probe"},
        OptionFirstCase{"ValueCouldBeTheCommand",
                        {"--trace", "info"},
                        2,
                        "",
                        "korvo-flash: '--trace info' before the command word reads two ways; put "
                        "--trace after the command word"},
        OptionFirstCase{"ValueCouldBeTheCommandBeforeAnother",
                        {"-i", "write", "verify"},
                        2,
                        "",
                        "korvo-flash: '-i write' before the command word reads two ways; put -i "
                        "after the command word"},
        OptionFirstCase{"ValueMissing", {"--serial"}, 2, "", "korvo-flash: --serial needs a value"},
        OptionFirstCase{"NoCommand", {"--json"}, 2, "{\"event\":\"result\"", ""}),
    [](const auto& info) { return info.param.name; });

// A usage error under --json still ends with the result object, and its message on stderr
// starts with the program's name.
class KorvoFlashJsonUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(KorvoFlashJsonUsage, EndsWithAResultObject) {
    FlashRig rig;
    EXPECT_EQ(rig.Run(GetParam()), 2);
    const auto lines = rig.JsonLines();
    ASSERT_EQ(lines.size(), 1U) << rig.out.str();
    EXPECT_EQ(lines[0]["event"], "result");
    EXPECT_EQ(lines[0]["outcome"], "usage_error");
    EXPECT_EQ(lines[0]["exit_code"], 2);
    const std::string message = lines[0]["message"];
    EXPECT_FALSE(message.empty());
    // stderr must hold the program's name and the very message of the result object, and nothing
    // after it, so the two cannot drift apart.
    EXPECT_EQ(rig.err.str(), "korvo-flash: " + message + "\n");
    EXPECT_EQ(rig.board.callCount(), 0);
}

// The flag is given before and after the command word and in both spellings, next to errors found
// at different stages: an unknown word, a wrong option, a missing file, a serial number and a port
// together, and a trace that cannot be created. Each must know by then that JSON was asked for.
INSTANTIATE_TEST_SUITE_P(
    Rows, KorvoFlashJsonUsage,
    ::testing::Values(std::vector<std::string>{"--json", "wirte"}, std::vector<std::string>{"-j"},
                      std::vector<std::string>{"write", "-j", "--probe"},
                      std::vector<std::string>{"write", "--json", "--imgae", "x.bin"},
                      std::vector<std::string>{"backup", "--json"},
                      std::vector<std::string>{"info", "-j", "extra"},
                      std::vector<std::string>{"--json", "--trace", "write"},
                      std::vector<std::string>{"write", "--json", "-s", "A", "-p", "B"},
                      std::vector<std::string>{"--json", "write", "--trace",
                                               "/nonexistent/folder/t.txt"}));

// The short forms do what the long ones do.
TEST(KorvoFlashShortOptions, DoWhatTheLongOnesDo) {
    FlashRig rig;
    WriteFile(rig.File("image.bin"), Bytes(MakePlainImage(0x19)));
    EXPECT_EQ(rig.Run({"info", "-i", rig.File("image.bin"), "-s", "KORVO001"}), 0) << rig.err.str();
    EXPECT_EQ(rig.out.str().rfind("board 1.7\nimage 1.9\n", 0), 0U) << rig.out.str();
    EXPECT_EQ(rig.Run({"info", "-j"}), 0);
    EXPECT_EQ(rig.JsonLines().back()["outcome"], "done");
    WriteFile(rig.File("b.bin"), {1, 2, 3});
    // The refusal without -f comes first and proves that the file counts as existing. The success
    // after it is then due to -f and not to a free name.
    EXPECT_EQ(rig.Run({"backup", rig.File("b.bin")}), 5);
    EXPECT_EQ(rig.Run({"backup", "-f", rig.File("b.bin")}), 0) << rig.err.str();
    EXPECT_EQ(ReadFile(rig.File("b.bin")).size(), kImageBytes);
    // No adapter has this serial number. Exit code 3 shows that the value given with -s is really
    // used to choose among the adapters.
    EXPECT_EQ(rig.Run({"info", "-s", "KORVO009"}), 3);
    EXPECT_NE(rig.err.str().find("no adapter with serial number KORVO009 is attached"),
              std::string::npos)
        << rig.err.str();
}

// korvo-flash writes versions plainly ("2.12"), never the window's "v2. 12", in its messages
// and in its JSON alike.
class KorvoFlashPlainVersions
    : public ::testing::TestWithParam<std::pair<std::uint8_t, std::string>> {};

TEST_P(KorvoFlashPlainVersions, InEveryMessage) {
    const auto& [answer, version] = GetParam();
    FlashRig rig;
    rig.board.loader().identifyAnswer[3] = answer;
    // The board reporting 2.12 is newer than the image's 1.8 and is written all the same. The
    // message says "Updating" whichever of the two versions is higher.
    ASSERT_EQ(rig.Run({"write", "--json"}), 0) << rig.err.str();
    EXPECT_NE(rig.err.str().find("korvo-flash: Updating the board from firmware " + version +
                                 " to 1.8.\n"),
              std::string::npos)
        << rig.err.str();
    // Looks for a blank followed by "v", the start of the window's form of a version. The check is
    // broad: any message of this run with a word that begins with "v" would fail here too.
    EXPECT_EQ(rig.err.str().find(" v"), std::string::npos) << rig.err.str();
    // The versions event is the second line of a write's JSON, after the adapter's.
    EXPECT_EQ(rig.JsonLines()[1]["board"], version);
    ASSERT_EQ(rig.Run({"backup", rig.File("b.bin")}), 0) << rig.err.str();
    EXPECT_NE(rig.err.str().find("(firmware " + version + ")"), std::string::npos) << rig.err.str();
}

INSTANTIATE_TEST_SUITE_P(Versions, KorvoFlashPlainVersions,
                         ::testing::Values(std::pair<std::uint8_t, std::string>{0x17, "1.7"},
                                           std::pair<std::uint8_t, std::string>{0x2C, "2.12"}));

// Every line korvo-flash writes on stderr outside its progress lines starts with its name.
TEST(KorvoFlashMessages, StartWithTheProgramsName) {
    FlashRig rig;
    // Spoils one read-back so that the write has to recover. This brings messages about the fault
    // into the check, and not just those of an undisturbed run.
    rig.board.EditAnswer('R', 7, [](auto& answer) { answer[0] ^= 0xFF; });
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"write"}, {"verify"}, {"info", "--image", rig.File("absent.bin")}, {"wirte"}}) {
        // The exit codes are ignored on purpose, as the last two runs are meant to fail. What
        // counts is the form of the lines that they print.
        rig.Run(args);
        std::istringstream lines(rig.err.str());
        for (std::string line; std::getline(lines, line);) {
            // A progress line starts with "block " and a message with the program's name. Any
            // other start fails, including a continuation line of a message that was broken in
            // two.
            const bool progress = line.rfind("block ", 0) == 0;
            EXPECT_TRUE(progress || line.rfind("korvo-flash: ", 0) == 0) << line;
        }
    }
}

// Where a trace goes: a file that holds something (a backup, say) is never replaced unasked.
struct TraceTargetCase {
    std::string name;
    std::vector<std::string> args;  // after "info --trace PATH"
    bool exists;                    // PATH holds a backup before the run
    int exitCode;
    bool traced;  // PATH holds the trace after the run
};

class KorvoFlashTraceTarget : public ::testing::TestWithParam<TraceTargetCase> {};

TEST_P(KorvoFlashTraceTarget, ReplacesAFileOnlyWhenAsked) {
    const TraceTargetCase& c = GetParam();
    FlashRig rig;
    const std::string path = rig.File("korvo-1.7.bin");
    const std::vector<std::uint8_t> backup(63 * 2048, 0x5A);
    if (c.exists) {
        WriteFile(path, backup);
    }
    std::vector<std::string> args{"info", "--trace", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(rig.Run(args), c.exitCode) << rig.err.str();
    const std::vector<std::uint8_t> after = ReadFile(path);
    if (c.traced) {
        // FT_OpenEx is the name of the first driver call in a trace, so finding it shows that the
        // file now holds the trace and not the old bytes.
        EXPECT_NE(std::string(after.begin(), after.end()).find("FT_OpenEx"), std::string::npos);
    } else {
        // The old file must be the same byte for byte, and the refusal comes before the adapter is
        // opened. It ends with 2, a usage error, where an existing backup file gives 5.
        EXPECT_EQ(after, backup);
        EXPECT_EQ(rig.board.callCount(), 0);
        EXPECT_NE(rig.err.str().find("exists already, and a trace would replace it"),
                  std::string::npos)
            << rig.err.str();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KorvoFlashTraceTarget,
    ::testing::Values(TraceTargetCase{"NewFile", {}, false, 0, true},
                      TraceTargetCase{"ABackupAlreadyThere", {}, true, 2, false},
                      TraceTargetCase{"ABackupReplacedWithForce", {"--force"}, true, 0, true},
                      TraceTargetCase{"ShortForce", {"-f"}, true, 0, true}),
    [](const auto& info) { return info.param.name; });

#ifndef _WIN32
// /dev/null exists already, yet --force is not asked for. The rule protects files that hold
// something, and a trace sent to a device replaces nothing.
TEST(KorvoFlashTraceTarget, GoesToADeviceAsItIs) {
    FlashRig rig;
    EXPECT_EQ(rig.Run({"info", "--trace", "/dev/null"}), 0) << rig.err.str();
}
#endif

TEST(KorvoFlashTrace, HoldsEveryDriverCallAndByte) {
    FlashRig rig;
    const std::string trace = rig.File("trace.txt");
    ASSERT_EQ(rig.Run({"--trace", trace, "info"}), 0) << rig.err.str();
    std::ifstream file(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    // One line for each driver call. The sizes are checked with ASSERT because the loop below uses
    // one index for both lists.
    ASSERT_EQ(lines.size(), rig.board.transcript().size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Matching line i with call i also checks the order, which a search for the names anywhere
        // in the file would not.
        EXPECT_NE(lines[i].find(DriverCallName(rig.board.transcript()[i].call)), std::string::npos)
            << lines[i];
    }
    EXPECT_NE(lines[0].find("FT_OpenEx(\"Fendral Serial Link\", 2)"), std::string::npos);
    // The identify command as sent: "GI".
    const bool identify = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("FT_Write(0x4B01, 2) -> 0 [2] 47 49") != std::string::npos;
    });
    EXPECT_TRUE(identify);
}

// Ctrl-C, simulated through the flag its handler sets, at a driver call of the given kind and
// occurrence.
void InterruptAt(FlashRig& rig, DriverCall call, int occurrence, int* atCall) {
    // The counter is on the heap because the hook stays on the board after this function has
    // returned, and a local variable would be gone by then. atCall points to the caller's
    // variable, which has to outlive the run for the same reason. It keeps its first value if the
    // call is never reached.
    auto seen = std::make_shared<int>(0);
    rig.board.beforeCall = [&rig, call, occurrence, seen, atCall](DriverCall made, int number) {
        if (made == call && ++*seen == occurrence) {
            // Sets the flag without raising interruptCount or giving an exit code, so the program
            // sees the plainest form of an interruption and ends with 130.
            rig.interrupt = true;
            *atCall = number;
        }
    };
}

struct BeforeWriteCase {
    std::string name;
    DriverCall call;
    int occurrence;
};

class KorvoFlashCtrlCBeforeTheFirstBlock : public ::testing::TestWithParam<BeforeWriteCase> {};

TEST_P(KorvoFlashCtrlCBeforeTheFirstBlock, StopsAndSendsNothingMore) {
    const BeforeWriteCase& c = GetParam();
    FlashRig rig;
    int atCall = 0;
    InterruptAt(rig, c.call, c.occurrence, &atCall);
    EXPECT_EQ(rig.Run({"write", "--json"}), 130) << rig.err.str();
    // Shows that the hook did fire. Without it, a call that never came would leave the checks
    // below comparing against the wrong place.
    ASSERT_NE(atCall, 0);
    EXPECT_EQ(rig.BlockWritesSent(), 0);
    // The call under way when Ctrl-C came ends; after it only the adapter's close.
    const auto& transcript = rig.board.transcript();
    // Call numbers start at 1 and the transcript's indexes at 0, so index atCall is the record
    // just after the interrupted call.
    for (std::size_t i = static_cast<std::size_t>(atCall); i < transcript.size(); ++i) {
        EXPECT_EQ(transcript[i].call, DriverCall::Close) << "call " << i + 1;
    }
    EXPECT_FALSE(rig.board.isOpen());
    EXPECT_EQ(rig.JsonLines().back()["outcome"], "interrupted");
    EXPECT_NE(rig.err.str().find("Stopped by Ctrl-C; nothing was written to the board."),
              std::string::npos)
        << rig.err.str();
}

// The occurrences of Purge follow the run: 1 and 2 belong to the device check, 3 and 4 to the
// start of the flash. The fourth is the latest moment tested at which stopping still leaves the
// board as it was.
INSTANTIATE_TEST_SUITE_P(
    Moments, KorvoFlashCtrlCBeforeTheFirstBlock,
    ::testing::Values(BeforeWriteCase{"WhileOpening", DriverCall::SetBaudRate, 1},
                      BeforeWriteCase{"DuringStartUpsIdentify", DriverCall::Write, 1},
                      BeforeWriteCase{"DuringTheDeviceCheck", DriverCall::Purge, 1},
                      BeforeWriteCase{"AtTheDeviceChecksLastCall", DriverCall::Purge, 2},
                      BeforeWriteCase{"AtTheFlashsFirstPurge", DriverCall::Purge, 3},
                      BeforeWriteCase{"AtTheFlashsSecondPurge", DriverCall::Purge, 4}),
    [](const auto& info) { return info.param.name; });

class KorvoFlashCtrlCDuringTheWrite : public ::testing::TestWithParam<int> {};

// Once the first block's command has gone out, stopping would leave the board half written. The
// program therefore takes note of Ctrl-C, carries on to the end and returns 0, not 130.
TEST_P(KorvoFlashCtrlCDuringTheWrite, FinishesTheUpdateAndSaysSo) {
    FlashRig rig;
    int atCall = 0;
    InterruptAt(rig, DriverCall::Write, GetParam(), &atCall);
    EXPECT_EQ(rig.Run({"write", "--image",
                       [&] {
                           // The lambda is called on the spot, so the image file is written while
                           // the argument list is being built and exists before Run starts.
                           WriteFile(rig.File("b.bin"), Bytes(rig.image));
                           return rig.File("b.bin");
                       }()}),
              0)
        << rig.err.str();
    ASSERT_NE(atCall, 0);
    EXPECT_TRUE(rig.BoardHolds(rig.image));
    // The transcript must equal that of an undisturbed update in calls, bytes and time, so the
    // interruption may change what is said on stderr but nothing that is sent.
    ExpectTheWindowsTranscript(rig.board);
    const std::string err = rig.err.str();
    const auto said = err.find(cli::kFinishingUpdate);
    EXPECT_NE(said, std::string::npos) << err;
    // The flag stays set for the rest of the update, and the program must not repeat its answer
    // each time it looks at it. A second search from just after the first match finds nothing.
    EXPECT_EQ(err.find(cli::kFinishingUpdate, said + 1), std::string::npos) << "said twice";
}

// Writes 3 and 4 are block 1's "WF" and its data; 186 is the last block's read-back.
INSTANTIATE_TEST_SUITE_P(Moments, KorvoFlashCtrlCDuringTheWrite, ::testing::Values(3, 4, 100, 188));

// A second Ctrl-C during the write is answered again, now that the pace is known with the time
// left; the update still runs to its end.
TEST(KorvoFlashCtrlC, EachPressDuringTheWriteIsAnsweredWithTheTimeLeft) {
    FlashRig rig;
    int writes = 0;
    rig.board.beforeCall = [&rig, &writes](DriverCall made, int) {
        // The counter goes up once for each Write, as the second comparison reads it without
        // raising it. Write 4 is block 1's data, too early to know the pace. Write 120 is block
        // 40's "WF", 3 + 3 * 39, by which time it can be worked out.
        if (made == DriverCall::Write && (++writes == 4 || writes == 120)) {
            // The flag is still set from the first press, so setting it again shows nothing new.
            // The count is what lets the program tell the second press from the first.
            rig.interruptCount.fetch_add(1);
            rig.interrupt = true;
        }
    };
    EXPECT_EQ(rig.Run({"write"}), 0) << rig.err.str();
    EXPECT_TRUE(rig.BoardHolds(rig.image));
    const std::string err = rig.err.str();
    const auto first = err.find(cli::kFinishingUpdate);
    ASSERT_NE(first, std::string::npos) << err;
    const auto second = err.find(cli::kFinishingUpdate, first + 1);
    ASSERT_NE(second, std::string::npos) << "the second press went unanswered: " << err;
    EXPECT_EQ(err.find(cli::kFinishingUpdate, second + 1), std::string::npos) << err;
    // Cuts out the second answer up to the end of its line. Only this one is sure to hold a time,
    // so the first is not examined.
    const std::string answer = err.substr(second, err.find('\n', second) - second);
    // It ends " About m:ss left.", minutes and seconds as digits.
    const auto about = answer.rfind(" About ");
    ASSERT_NE(about, std::string::npos) << answer;
    // " About " is 7 characters long, so the rest starts at the minutes. With "0:42 left." the
    // colon is at 1, the minutes are "0", the two characters after the colon are "42", and what
    // follows from colon + 3 is " left.".
    const std::string time = answer.substr(about + 7);
    const auto colon = time.find(':');
    const auto isDigits = [](const std::string& text) {
        // all_of is true for an empty text, so emptiness is ruled out first. isdigit needs the
        // cast because it is undefined for a negative char.
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
    };
    ASSERT_NE(colon, std::string::npos) << answer;
    EXPECT_TRUE(isDigits(time.substr(0, colon))) << answer;
    EXPECT_TRUE(isDigits(time.substr(colon + 1, 2))) << answer;
    EXPECT_EQ(time.substr(colon + 3), " left.") << answer;
}

// A run that a signal stops ends with the shell's code for that signal, in the result too.
struct SignalCase {
    std::string name;
    int signalExitCode;  // as the handler keeps it; 0: none kept, as when only the flag is set
    std::vector<std::string> args;
    DriverCall call;  // the signal comes at this call's `occurrence`
    int occurrence;
    int expected;
    std::string said;  // in the message
};

class KorvoFlashStoppedBySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(KorvoFlashStoppedBySignal, EndsWithTheSignalsExitCode) {
    const SignalCase& c = GetParam();
    FlashRig rig;
    // With the carried image loaded, verify would end with 0 if it ran to its end, so the signal's
    // code can only come from the signal.
    rig.LoadBoard(rig.image);
    int seen = 0;
    rig.board.beforeCall = [&rig, &seen, &c](DriverCall made, int) {
        if (made == c.call && ++seen == c.occurrence) {
            // The code and the count are set before the flag, so that both are in place once the
            // program sees the flag and asks which signal it was.
            rig.interruptExitCode = c.signalExitCode;
            rig.interruptCount.fetch_add(1);
            rig.interrupt = true;
        }
    };
    std::vector<std::string> args = c.args;
    // The backup's path is added here because it depends on the rig's folder, which the table
    // cannot know.
    if (args.front() == "backup") {
        args.push_back(rig.File("b.bin"));
    }
    EXPECT_EQ(rig.Run(args), c.expected) << rig.err.str();
    EXPECT_NE(rig.err.str().find(c.said), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.BlockWritesSent(), 0);
    EXPECT_EQ(rig.JsonLines().back()["outcome"], "interrupted");
    EXPECT_EQ(rig.JsonLines().back()["exit_code"], c.expected);
    EXPECT_TRUE(std::filesystem::is_empty(rig.folder)) << "a file was left behind";
}

// The codes are 128 plus the signal's number: 130 for SIGINT (2), 143 for SIGTERM (15) and 129 for
// SIGHUP (1). With no code kept, the program falls back to 130 and speaks of Ctrl-C.
INSTANTIATE_TEST_SUITE_P(
    Signals, KorvoFlashStoppedBySignal,
    ::testing::Values(
        SignalCase{
            "FlagOnly", 0, {"verify", "--json"}, DriverCall::Read, 30, 130, "Stopped by Ctrl-C."},
        SignalCase{
            "CtrlC", 130, {"backup", "--json"}, DriverCall::Read, 30, 130, "Stopped by Ctrl-C."},
        SignalCase{"Terminate",
                   143,
                   {"backup", "--json"},
                   DriverCall::Read,
                   30,
                   143,
                   "Stopped by SIGTERM."},
        SignalCase{"HangUp",
                   129,
                   {"verify", "--json"},
                   DriverCall::Read,
                   30,
                   129,
                   "Stopped by SIGHUP (the terminal closed)."},
        // The flash's first purge comes before its first block.
        SignalCase{"TerminateBeforeTheWrite",
                   143,
                   {"write", "--json"},
                   DriverCall::Purge,
                   3,
                   143,
                   "Stopped by SIGTERM; nothing was written to the board."}),
    [](const auto& info) { return info.param.name; });

TEST(KorvoFlashCtrlC, StopsABackupAtOnceLeavingNoFile) {
    FlashRig rig;
    rig.LoadBoard(rig.image);
    int atCall = 0;
    InterruptAt(rig, DriverCall::Read, 60, &atCall);
    EXPECT_EQ(rig.Run({"backup", rig.File("b.bin")}), 130);
    EXPECT_EQ(rig.board.transcript().back().call, DriverCall::Close);
    // The transcript holds the calls up to the interrupted one and a single call after it, which
    // the line above shows to be the close. No further read is sent, not even to finish the block
    // under way.
    EXPECT_EQ(rig.board.transcript().size(), static_cast<std::size_t>(atCall) + 1);
    // About half of the reading has no use as a backup, so the folder is left without a file,
    // finished or not.
    EXPECT_TRUE(std::filesystem::is_empty(rig.folder)) << "a file was left behind";
}

TEST(KorvoFlashCtrlC, StopsAVerifyAtOnce) {
    FlashRig rig;
    rig.LoadBoard(rig.image);
    int atCall = 0;
    InterruptAt(rig, DriverCall::Read, 60, &atCall);
    EXPECT_EQ(rig.Run({"verify", "--json"}), 130);
    // One call more than the interrupted one, as for a backup: a verify changes nothing on the
    // board, so it has no reason to finish first.
    EXPECT_EQ(rig.board.transcript().size(), static_cast<std::size_t>(atCall) + 1);
    EXPECT_EQ(rig.JsonLines().back()["outcome"], "interrupted");
    EXPECT_EQ(rig.BlockWritesSent(), 0);
}

// The progress on stderr: on a terminal one line redrawn in place with the window's progress
// text, blanks over what a longer line left; otherwise the plain lines; with --json nothing.
TEST(KorvoFlashProgress, IsOneRedrawnLineOnATerminalAndPlainLinesOtherwise) {
    struct Case {
        bool json;
        bool terminal;
    };
    // The third case has both flags set and shows that JSON wins over the terminal. A progress
    // line would otherwise mix with the output of a script that happens to run on a terminal.
    for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << "json " << c.json << ", terminal " << c.terminal);
        std::ostringstream out;
        std::ostringstream err;
        // Drives the reporter by itself, without a rig, so both settings can be given directly and
        // the text drawn depends on nothing else.
        cli::Reporter reporter(out, err, c.json, c.terminal);
        reporter.StartProgress(cli::kReadingProgress, 63);
        reporter.Progress(1, "block 0 read");
        reporter.Progress(63, "block 62 read");
        reporter.EndProgress();
        EXPECT_EQ(out.str(), "");
        const std::string text = err.str();
        if (c.json) {
            EXPECT_EQ(text, "");
        } else if (!c.terminal) {
            EXPECT_EQ(text, "block 0 read\nblock 62 read\n");
        } else {
            // The percentage is rounded down: 1 of 63 is 1.58 and shows as 1. It reaches 100 only
            // at the last block.
            const std::string first = "\rReading block 1/63  1 %";
            const std::string last = "\rReading block 63/63  100 %";
            ASSERT_EQ(text.rfind(first, 0), 0U) << text;
            const std::size_t at = text.find(last);
            ASSERT_NE(at, std::string::npos) << text;
            // Blanks cover what the first line, with its time left, drew past the last one.
            const std::size_t blanks = at > last.size() ? at - last.size() : 0;
            // The first drawing takes up everything before the last one, so its length is the
            // offset "at". The last line is 27 characters long with its carriage return. If the
            // first took 40, then 13 blanks must follow to cover the rest of it, and the newline
            // comes after them.
            EXPECT_EQ(text.substr(at + last.size()), std::string(blanks, ' ') + "\n") << text;
        }
    }
}

// Text that is not UTF-8, from wherever it comes (the device's serial number, the user's words,
// a file's name, a row of the record): every JSON line is still written, whole, with the bytes
// replaced, and the run ends as it would with any other text.
struct NotUtf8Case {
    std::string name;
    std::function<void(FlashRig&)> setUp;
    std::vector<std::string> args;  // "FILE" stands for a file of the rig's folder
    int exitCode;
    // Some sources never reach the JSON, such as the label of a write. For these the test demands
    // that no replacement character appears at all.
    bool shown = true;  // the text is in the JSON, replaced
};

class KorvoFlashNotUtf8 : public ::testing::TestWithParam<NotUtf8Case> {};

TEST_P(KorvoFlashNotUtf8, NeverStopsTheRunAndEveryLineIsJson) {
    const NotUtf8Case& c = GetParam();
    FlashRig rig;
    rig.defaultRecord = rig.File("record.sqlite3");
    // Rows without a setup hold an empty std::function, and calling one of those throws.
    if (c.setUp) {
        c.setUp(rig);
    }
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        // Matches the start of the word and not the whole of it, so letters may follow the
        // placeholder. "FILE" with the Latin-1 name after it becomes a path in the rig's folder
        // that ends in these bytes.
        if (arg.rfind("FILE", 0) == 0) {
            arg = rig.File(arg.substr(4));
        }
    }
    EXPECT_EQ(rig.Run(args), c.exitCode) << rig.err.str();
    const auto lines = rig.JsonLines();
    ASSERT_FALSE(lines.empty());
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The comparison works both
    // ways: it must be there when the text is shown and must be absent when it is not.
    EXPECT_EQ(rig.out.str().find("\xEF\xBF\xBD") != std::string::npos, c.shown) << rig.out.str();
}

const char kLatin1[] = "caf\xE9";  // "café" in Latin-1: \xE9 alone is no UTF-8

// Windows takes a file's name in its code page and gives it back in UTF-8, so the name reaches
// the message as "café" itself; elsewhere its bytes do, replaced.
#ifdef _WIN32
constexpr bool kFileNameBytesShown = false;
#else
constexpr bool kFileNameBytesShown = true;
#endif

INSTANTIATE_TEST_SUITE_P(
    Sources, KorvoFlashNotUtf8,
    ::testing::Values(
        NotUtf8Case{"SerialAsked", {}, {"info", "--json", "--serial", kLatin1}, 3},
        NotUtf8Case{"SerialOfTheDevice",
                    [](FlashRig& rig) { rig.board.serialNumber = kLatin1; },
                    {"info", "--json"},
                    0},
        NotUtf8Case{"Port", {}, {"info", "--json", "--port", kLatin1}, 3},
        NotUtf8Case{"Label", {}, {"write", "--json", "--label", kLatin1}, 0, false},
        NotUtf8Case{"ImagePath",
                    {},
                    {"info", "--json", "--image", std::string("FILE") + kLatin1},
                    5,
                    kFileNameBytesShown},
        NotUtf8Case{"RecordRow",
                    [](FlashRig& rig) {
                        // The board is still erased, so this verify ends with 6. It is recorded
                        // nonetheless, which gives the record command a row with the label in it.
                        // An ASSERT in this lambda leaves the lambda alone and does not stop the
                        // test.
                        ASSERT_EQ(rig.Run({"verify", "--label", kLatin1}), 6) << rig.err.str();
                    },
                    {"record", "--json"},
                    0},
        NotUtf8Case{"RecordRowOfTheDevicesSerial",
                    [](FlashRig& rig) {
                        // The device's serial number has to be changed before the verify so that
                        // it goes into the row. The command of the case then filters with the same
                        // bytes, so it has to find a row by text that is not valid UTF-8.
                        rig.board.serialNumber = kLatin1;
                        ASSERT_EQ(rig.Run({"verify", "--label", kLatin1}), 6) << rig.err.str();
                    },
                    {"record", "--json", "--serial", kLatin1},
                    0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvo::testing
