// Why a port could not be opened: the permission bits against the user's, and the programs that
// hold the port, from a /proc of the test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/linux/port_diagnosis.h"

namespace korvo {
namespace {

// Runs a table of permission cases through MayReadAndWrite, then checks HoldersOf and DiagnosePort
// against a temporary folder laid out like /proc. The permission cases pass mode, owner and ids as
// plain values, so they touch no file. The holder tests build a FakeProc, add processes to it and
// pass its root along, so the machine's own processes play no part.
struct AccessCase {
    std::string name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    uid_t uid;
    std::vector<gid_t> groups;
    bool may;
};

class MayReadAndWriteTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(MayReadAndWriteTest, DecidesAsTheKernelDoes) {
    // NotInTheGroup, for example, has mode 0660 and group 20 while the user is only in group 100,
    // so the last digit, 0, decides and access is refused.
    const AccessCase& c = GetParam();
    EXPECT_EQ(MayReadAndWrite(c.mode, c.owner, c.group, c.uid, c.groups), c.may);
}

// A tty as udev makes it: root:dialout 0660.
INSTANTIATE_TEST_SUITE_P(
    Cases, MayReadAndWriteTest,
    ::testing::Values(AccessCase{"RootAlways", 0000, 0, 20, 0, {}, true},
                      AccessCase{"InTheGroup", 0660, 0, 20, 1000, {100, 20}, true},
                      AccessCase{"NotInTheGroup", 0660, 0, 20, 1000, {100}, false},
                      // The owner's bits count for the owner, even when the group's would do.
                      AccessCase{"OwnerWithoutWrite", 0460, 1000, 20, 1000, {20}, false},
                      AccessCase{"OwnerOfItsOwn", 0600, 1000, 20, 1000, {}, true},
                      AccessCase{"GroupReadOnly", 0640, 0, 20, 1000, {20}, false},
                      AccessCase{"EveryoneMay", 0666, 0, 20, 1000, {}, true}),
    [](const auto& info) { return info.param.name; });

class FakeProc {
public:
    // The pid and test name in the path keep parallel runs apart. Build it inside a running test,
    // because current_test_info() is null outside one.
    FakeProc() {
        m_root = std::filesystem::temp_directory_path() /
                 ("korvo-proc-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A leftover folder of the same name would make create_symlink throw on a link that
        // already exists.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
    }
    ~FakeProc() { std::filesystem::remove_all(m_root); }
    // A process `pid` named `name` with the given files open.
    void Process(const std::string& pid, const std::string& name,
                 const std::vector<std::string>& open) {
        std::filesystem::create_directories(m_root / pid / "fd");
        std::ofstream(m_root / pid / "comm") << name << "\n";
        int fd = 0;
        for (const std::string& target : open) {
            // The targets need not exist, since a symlink may dangle. Counting up from 0 lets one
            // process hold the same target twice.
            std::filesystem::create_symlink(target, m_root / pid / "fd" / std::to_string(fd++));
        }
    }
    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

TEST(HoldersOf, NamesEveryOtherProgramThatHoldsThePortAndNoOther) {
    FakeProc proc;
    proc.Process("4242", "minicom", {"/dev/null", "/dev/ttyUSB0"});
    // Two descriptors on one port must still give one holder.
    proc.Process("77", "screen", {"/dev/ttyUSB0", "/dev/ttyUSB0"});
    proc.Process("90", "bash", {"/dev/pts/1", "/dev/ttyUSB1"});
    proc.Process(std::to_string(::getpid()), "korvo-flash", {"/dev/ttyUSB0"});  // this one
    proc.Process("self", "korvo-flash", {"/dev/ttyUSB0"});                      // not a pid
    std::filesystem::create_directories(proc.root() / "555");  // its fd folder hidden
    // The vectors compare in order: 77 comes before 4242 although it was added later, and sorting
    // the pids as text would put 4242 first.
    EXPECT_EQ(HoldersOf("/dev/ttyUSB0", proc.root()),
              (std::vector<PortHolder>{{"screen", 77}, {"minicom", 4242}}));
    EXPECT_EQ(HoldersOf("/dev/ttyUSB1", proc.root()), (std::vector<PortHolder>{{"bash", 90}}));
    EXPECT_TRUE(HoldersOf("/dev/ttyUSB2", proc.root()).empty());
    EXPECT_TRUE(HoldersOf("/dev/ttyUSB0", proc.root() / "missing").empty());
}

TEST(DiagnosePort, SaysInUseWithTheHoldersAndUnknownOtherwise) {
    FakeProc proc;
    const auto node = proc.root() / "ttyFAKE0";
    // An empty regular file stands in for the node. Mode 0666 rules out permissions as the cause,
    // so with no holder the kind is Unknown.
    std::ofstream(node) << "";
    ::chmod(node.c_str(), 0666);
    EXPECT_EQ(DiagnosePort(node, proc.root()).kind, PortProblem::Kind::Unknown);
    proc.Process("4242", "minicom", {node.string()});
    const PortProblem problem = DiagnosePort(node, proc.root());
    EXPECT_EQ(problem.kind, PortProblem::Kind::InUse);
    EXPECT_EQ(problem.holders, (std::vector<PortHolder>{{"minicom", 4242}}));
    EXPECT_EQ(DiagnosePort(proc.root() / "gone", proc.root()).kind, PortProblem::Kind::Unknown);
}

}  // namespace
}  // namespace korvo
