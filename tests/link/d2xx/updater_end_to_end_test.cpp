// The real korvo-updater program, with no adapter on the kernel's path (an empty udev tree under
// umockdev) and the stand-in D2XX library on the loader's search path: it must find the adapter
// through the library and flash the board. The window robot plugin plays the user; the stand-in
// writes the board's flash to a file when the program closes the link.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image/firmware_image.h"
#include "qt_pool_thread_leak.h"
#include "standin_control.h"
#include "state/updater_state.h"

namespace korvo::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto kRunLimit = std::chrono::seconds(60);

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `argv` with the environment additions applied, for at most kRunLimit; returns its exit
// status, or -1 when it had to be killed.
int RunProgram(const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& environment) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the environment variable `name` holds in this process, or "".
std::string Inherited(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Two colon-separated lists as one, the first first.
std::string Joined(const std::string& first, const std::string& second) {
    return first.empty() || second.empty() ? first + second : first + ":" + second;
}

struct Outcome {
    int status = 0;
    std::string robotLog;
    std::vector<std::uint8_t> flash;  // empty when the link was never closed
};

// Runs the program under the robot, with the stand-in's folder on the loader's search path when
// `withLibrary` is set.
Outcome RunUpdater(bool withLibrary) {
    std::string dirTemplate = (fs::temp_directory_path() / "korvo-e2e-XXXXXX").string();
    if (::mkdtemp(dirTemplate.data()) == nullptr) {
        ADD_FAILURE() << "no temporary folder";
        return {};
    }
    const fs::path dir = dirTemplate;
    const fs::path flashFile = dir / "flash.bin";
    const fs::path robotLog = dir / "robot.log";

    const std::string libraryPath =
        Joined(withLibrary ? KORVO_D2XX_STANDIN_FULL_FOLDER : "", Inherited("LD_LIBRARY_PATH"));
    // umockdev's preload library comes ahead of the sanitizer's runtime, which is harmless.
    const std::string asanOptions = Joined(Inherited("ASAN_OPTIONS"), "verify_asan_link_order=0");
    // Qt's pool threads may free their own data after LeakSanitizer has looked at the end.
    const fs::path suppressions = dir / "lsan.supp";
    std::ofstream(suppressions) << kQtPoolThreadLeakSuppression;
    const std::string lsanOptions =
        Joined(Inherited("LSAN_OPTIONS"),
               std::string(kWholeAllocationStacks) + ":suppressions=" + suppressions.string());
    std::vector<std::string> argv{KORVO_UPDATER};
    if (std::string runner = KORVO_UMOCKDEV_RUN; !runner.empty()) {
        argv = {runner, "--", KORVO_UPDATER};
    }
    Outcome outcome;
    outcome.status = RunProgram(argv, {{"LD_LIBRARY_PATH", libraryPath},
                                       {"QT_QPA_PLATFORM", "offscreen"},
                                       {"QT_PLUGIN_PATH", KORVO_ROBOT_PLUGIN_PATH},
                                       {"QT_QPA_GENERIC_PLUGINS", "korvorobot"},
                                       {"KORVO_ROBOT_LOG", robotLog.string()},
                                       {kStandInFlashOutVariable, flashFile.string()},
                                       {kStandInFaultsVariable, ""},
                                       {"XDG_RUNTIME_DIR", dir.string()},
                                       {"ASAN_OPTIONS", asanOptions},
                                       {"LSAN_OPTIONS", lsanOptions}});
    outcome.robotLog = ReadText(robotLog);
    outcome.flash = ReadBytes(flashFile);
    fs::remove_all(dir);
    return outcome;
}

TEST(UpdaterEndToEnd, WithoutATtyAdapterTheProgramFlashesTheBoardThroughTheD2xxLibrary) {
    const Outcome outcome = RunUpdater(true);
    EXPECT_EQ(outcome.status, 0) << outcome.robotLog;
    EXPECT_EQ(outcome.robotLog,
              "click: Find Device\n"
              "status: Firmware: v1. 7  -  Upgrading to: v1. 8\n"
              "click: Flash Device\n"
              "status: Flash Complete!\n"
              "click: Ok!\n"
              "close\n");

    // The image the program carries, as the board must now hold it.
    auto state = std::make_unique<UpdaterState>();
    const std::vector<std::uint8_t> stored = ReadBytes(KORVO_FIRMWARE_FILE);
    ASSERT_EQ(stored.size(), state->ScrambledImage.size());
    std::copy(stored.begin(), stored.end(), state->ScrambledImage.begin());
    UnscrambleImage(*state);

    ASSERT_EQ(outcome.flash.size(), 131'072U)
        << "the stand-in writes the flash when the link closes";
    const std::size_t flashed = 63 * kBlockBytes;
    EXPECT_TRUE(std::equal(outcome.flash.begin(), outcome.flash.begin() + flashed,
                           state->ImageBuffer.begin() + 8))
        << "blocks 0 to 62 at device addresses 0 to 63,488";
}

TEST(UpdaterEndToEnd, WithoutTheLibraryEitherStartUpFindsNoLink) {
    const Outcome outcome = RunUpdater(false);
    EXPECT_EQ(outcome.status, 0) << outcome.robotLog;
    EXPECT_EQ(outcome.robotLog, "box: Serial Link interface not found!\n");
    EXPECT_TRUE(outcome.flash.empty());
}

}  // namespace
}  // namespace korvo::testing
