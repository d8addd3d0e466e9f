// The file written whole beside its target: what stands at the target afterwards, what is left
// in the folder, and the mode the new file gets.
#include "files/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace korvo {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, so that a listing of that folder shows exactly what the
// code under test left there. The tests make a replacement file for the target, put it in place or
// drop it, and then read back the target's bytes and the folder's names.
class ReplacementFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "korvo-replacement-XXXXXX").string();
        // mkdtemp writes the final name over the six X's, so it needs the string's own writable
        // buffer, and m_folder can be set only afterwards.
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        m_folder = name;
        m_target = m_folder / "backup.bin";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static void Put(const fs::path& path, const std::string& text) {
        // The stream is a temporary, closed at the end of this statement, so the bytes can be read
        // back as soon as Put returns.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that can't be opened reads as an empty string, the same as an empty file.
    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Every name in the folder: only the target's once the file is in place or discarded.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path m_folder;
    fs::path m_target;
};

const std::vector<std::uint8_t> kNewBytes{'n', 'e', 'w'};

struct PutCase {
    std::string name;
    bool fileBefore;     // a file stands at the target before the temporary file is made
    bool fileMeanwhile;  // a file is made at the target after it
    bool replace;
    int error;             // what PutInPlace returns
    std::string standing;  // what the target holds afterwards
};

// GoogleTest finds this by argument lookup and names the case in its messages instead of dumping
// the struct's bytes.
void PrintTo(const PutCase& c, std::ostream* out) {
    *out << c.name;
}

class PutInPlace : public ReplacementFileTest, public ::testing::WithParamInterface<PutCase> {};

TEST_P(PutInPlace, LeavesTheTargetWholeAndNoTemporaryFile) {
    const PutCase& c = GetParam();
    if (c.fileBefore) {
        Put(m_target, "before");
    }
    int error = -1;
    auto file = ReplacementFile::Create(m_target, ".test-", error);
    ASSERT_NE(file, nullptr) << error;
    if (c.fileMeanwhile) {
        Put(m_target, "meanwhile");
    }
    ASSERT_EQ(file->Write(kNewBytes), 0);
    EXPECT_EQ(file->PutInPlace(c.replace), c.error);
    // Destroying the object before the folder is listed brings its destructor's clean-up into the
    // check, which matters most when PutInPlace was refused.
    file.reset();
    EXPECT_EQ(Contents(m_target), c.standing);
    EXPECT_EQ(Names(), std::vector<std::string>{"backup.bin"});
}

// In the last case the target is absent at Create, "meanwhile" is then written there, and
// PutInPlace(false) must return EEXIST and leave those bytes standing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutInPlace,
    ::testing::Values(PutCase{"NewFile", false, false, false, 0, "new"},
                      PutCase{"NewFileWithLeave", false, false, true, 0, "new"},
                      PutCase{"ReplacesWithLeave", true, false, true, 0, "new"},
                      PutCase{"ReplacesFileMadeMeanwhileWithLeave", false, true, true, 0, "new"},
                      PutCase{"KeepsFileMadeMeanwhileWithoutLeave", false, true, false, EEXIST,
                              "meanwhile"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReplacementFileTest, DiscardedFileLeavesNothing) {
    int error = -1;
    auto file = ReplacementFile::Create(m_target, ".test-", error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(Names().size(), 1U) << "the temporary file is in the target's folder";
    file.reset();
    EXPECT_TRUE(Names().empty());
}

TEST_F(ReplacementFileTest, NewFileGetsTheModeTheUmaskLeaves) {
    // The umask belongs to the whole process, so it is put back before the first assertion, which
    // could end the test early. With 027, the usual 0666 for a new file becomes 0640.
    const mode_t before = ::umask(027);
    const int error = ReplaceFileWhole(m_target, ".test-", kNewBytes);
    ::umask(before);
    ASSERT_EQ(error, 0);
    struct stat status = {};
    ASSERT_EQ(::stat(m_target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640U);
    EXPECT_EQ(Contents(m_target), "new");
}

TEST_F(ReplacementFileTest, MissingFolderGivesItsErrno) {
    // Starting from 0 shows that ENOENT was stored by Create itself.
    int error = 0;
    EXPECT_EQ(ReplacementFile::Create(m_folder / "missing" / "backup.bin", ".test-", error),
              nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(ReplaceFileWhole(m_folder / "missing" / "backup.bin", ".test-", kNewBytes), ENOENT);
}

}  // namespace
}  // namespace korvo
