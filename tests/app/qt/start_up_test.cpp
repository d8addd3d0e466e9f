// The program's start-up through the real window on the emulated board: the first state, and
// the three stops with their boxes as the user sees them.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "box_catcher.h"
#include "qt_app_rig.h"
#include "runtime/program_version.h"

namespace korvo::testing {
namespace {

// The name this test program's file has, as the second-instance box shows it.
constexpr const char* kTestProgramName = "qt_window_test";

// The members are public: the stop cases arrange them.
class StartUpTest : public ::testing::Test, public QtAppRig {
public:
    // Set only by the second-instance case. It sits in the fixture, not in that case's lambda, so
    // that the earlier instance still exists while Start runs.
    std::unique_ptr<QtWindowToolkit> firstInstance;

protected:
    // A fatal failure in SetUp keeps the test body from running, so no case goes on without a
    // usable lock folder.
    void SetUp() override { ASSERT_TRUE(lockDir.isValid()); }
};

TEST_F(StartUpTest, ShowsTheWindowInItsFirstState) {
    BoxCatcher catcher(&services, &toolkit);
    controller.Start();

    // The message is built only when the check fails, so boxes()[0] is not reached on an empty
    // list. The same holds for the crashed-instance test below.
    ASSERT_TRUE(catcher.boxes().empty()) << catcher.boxes()[0].text.toStdString();
    ASSERT_TRUE(services.loaded());
    EXPECT_FALSE(services.ended());
    MainWindow* shown = window();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowTitle().toStdString(),
              "Korvo Firmware Updater v" + std::string(kProgramVersionText));
    // isHidden asks about each button's own state, so a button that was never hidden is told apart
    // from one that merely sits in a window not yet on screen.
    for (const auto& [button, hidden] :
         {std::pair{Button::FindDevice, false}, std::pair{Button::FlashDevice, true},
          std::pair{Button::AbortFlash, true}, std::pair{Button::Ok, true}}) {
        EXPECT_EQ(shown->button(button)->isHidden(), hidden)
            << "button \"" << shown->button(button)->text().toStdString() << "\"";
    }
    EXPECT_EQ(shown->deviceName()->text().toStdString(), "");
    EXPECT_EQ(shown->statusText()->text().toStdString(), "");
    EXPECT_TRUE(shown->progressBar()->isHidden());
    EXPECT_TRUE(board.isOpen());
}

// One way for start-up to stop: what to arrange beforehand, the exact box text and title, and the
// state expected during the box and after Start returns.
struct StopCase {
    const char* name;
    std::function<void(StartUpTest&)> arrange;
    std::string text;
    std::string title;
    // Decides two checks at once: a critical box has the Critical icon and stays on top, any other
    // has no icon and does not.
    bool critical;
    bool windowLoadedDuringBox;  // the box comes before the unload
    bool programEnded;
    // True if start-up made at least one driver call. This includes the case without an adapter,
    // where the link never opens but the driver is still asked.
    bool linkTouched;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const StopCase& stop, std::ostream* os) {
    *os << stop.name;
}

// WithParamInterface adds just the parameter, since StartUpTest already brings in ::testing::Test;
// TestWithParam would bring in a second copy of it.
class StartUpStopTest : public StartUpTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StartUpStopTest, ShowsItsBoxAndNeverTheWindow) {
    const StopCase& stop = GetParam();
    // The arrangement must come before Start, which does the whole start-up and shows its box
    // before it returns.
    stop.arrange(*this);
    BoxCatcher catcher(&services, &toolkit);

    controller.Start();

    ASSERT_EQ(catcher.boxes().size(), 1u);
    const CaughtBox& box = catcher.boxes()[0];
    EXPECT_EQ(box.text.toStdString(), stop.text);
    EXPECT_EQ(box.title.toStdString(), stop.title);
    EXPECT_EQ(box.icon, stop.critical ? QMessageBox::Critical : QMessageBox::NoIcon);
    EXPECT_EQ(box.staysOnTop, stop.critical);
    EXPECT_EQ(box.modality, Qt::ApplicationModal);
    // The catcher noted this while the box was up. Together with the unloaded check after Start it
    // fixes the order: true means box then unload, false means unload then box.
    EXPECT_EQ(box.windowLoaded, stop.windowLoadedDuringBox);
    EXPECT_FALSE(box.windowVisible);

    EXPECT_FALSE(services.loaded());
    EXPECT_EQ(services.ended(), stop.programEnded);
    EXPECT_EQ(board.callCount() > 0, stop.linkTouched) << "driver calls: " << board.callCount();
    EXPECT_FALSE(board.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StartUpStopTest,
    ::testing::Values(StopCase{"SecondInstance",
                               [](StartUpTest& t) {
                                   // Uses the rig's own lock path, so the two instances compete
                                   // for one lock. This one must find no earlier instance, or the
                                   // case would prove nothing.
                                   t.firstInstance = std::make_unique<QtWindowToolkit>(t.lockPath);
                                   ASSERT_FALSE(t.firstInstance->PreviousInstanceRunning());
                               },
                               std::string(kTestProgramName) + " already running! ",
                               "Korvo Firmware Updater", true, true, true, false},
                      StopCase{"NoAdapter", [](StartUpTest& t) { t.board.descriptions.clear(); },
                               "Serial Link interface not found!", "USB Error!", false, false,
                               false, true},
                      StopCase{"NotInUpdateMode",
                               [](StartUpTest& t) {
                                   // The last byte is the version, and zero there is what stops
                                   // start-up.
                                   t.board.loader().identifyAnswer = {'J', 'D', 0x00, 0x00};
                               },
                               "Korvo not in update mode! ", "Korvo Firmware Updater", true, true,
                               true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, LockLeftByACrashedInstanceDoesNotBlock) {
    // A child takes the lock and dies without releasing it, as a crashed instance would.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        QLockFile lock(lockPath);
        // Zero turns off staleness by age, so the lock's fate rests on whether its process still
        // lives.
        lock.setStaleLockTime(0);
        // _exit runs no destructors, so QLockFile does not remove its file. It also keeps the
        // child from running the test program's exit handlers.
        _exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    // Reaping matters: until then the dead child is a zombie whose process id still exists, and
    // its lock could pass for a live one.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got no lock";
    // Without a leftover file the start below would succeed with nothing to overcome.
    ASSERT_TRUE(QFileInfo::exists(lockPath)) << "the child's lock file is gone";

    BoxCatcher catcher(&services, &toolkit);
    controller.Start();
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.boxes()[0].text.toStdString();
    EXPECT_TRUE(services.loaded());
}

// Without a runtime folder the lock lives in the shared temporary folder: another user's running
// copy there (or the lock of one that crashed, which this user may not remove) must not block.
TEST(InstanceLock, InTheSharedTemporaryFolderIsEachUsersOwn) {
    constexpr uid_t kOtherUser = 65534;  // nobody
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to run a copy as another user";
    }
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    // QTemporaryDir creates its folder for the owner alone, so it is opened up to let the other
    // user create a lock file in it.
    ASSERT_TRUE(
        QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther));
    // Set before the fork so that both processes work out their lock paths from the same folder.
    qputenv("TMPDIR", shared.path().toLocal8Bit());
    // The child reports through held whether it has its lock, then waits on done. That keeps it
    // alive, and its lock with it, while the parent tries its own.
    int held[2];
    int done[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // The group is changed first, because after setuid the process no longer has the right to
    // change it.
    if (child == 0) {
        // The other user's copy: takes its lock and holds it until told to go.
        if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
            _exit(2);
        }
        QLockFile lock(InstanceLockPath({}));
        char byte = lock.tryLock(0) ? 1 : 0;
        if (write(held[1], &byte, 1) != 1 || read(done[0], &byte, 1) < 0) {
            _exit(3);
        }
        _exit(0);
    }
    char childHolds = 0;
    // Blocks until the child has tried its lock, so the parent's attempt cannot come first.
    ASSERT_EQ(read(held[0], &childHolds, 1), 1);
    // From here on the checks are EXPECT, not ASSERT: a failure must still release the child, reap
    // it, restore the environment and close the pipes.
    EXPECT_EQ(childHolds, 1) << "the other user got no lock";

    QLockFile mine(InstanceLockPath({}));
    EXPECT_TRUE(mine.tryLock(0)) << "another user's lock blocks this one: "
                                 << InstanceLockPath({}).toStdString();
    EXPECT_TRUE(InstanceLockPath({}).startsWith(shared.path()));

    const char go = 1;
    EXPECT_EQ(write(done[1], &go, 1), 1);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    qunsetenv("TMPDIR");
    for (const int fd : {held[0], held[1], done[0], done[1]}) {
        close(fd);
    }
}

}  // namespace
}  // namespace korvo::testing
