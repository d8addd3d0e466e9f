// Starting and stopping the board emulator program.
#include "emulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace korvo::test {
namespace {

constexpr std::chrono::milliseconds kStartTimeout{5000};

}  // namespace

EmulatorProcess::~EmulatorProcess() {
    Stop();
}

bool EmulatorProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return false;
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // The emulator dies with the test: a test that aborts leaves no emulator holding its output
    // open, which would keep ctest waiting.
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent ||
            dup2(output[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    close(output[1]);
    if (m_pid < 0) {
        close(output[0]);
        return false;
    }

    // The first line is the path; read it byte by byte so nothing after it is taken.
    std::string line;
    pollfd entry{output[0], POLLIN, 0};
    char byte = 0;
    while (poll(&entry, 1, static_cast<int>(kStartTimeout.count())) == 1 &&
           read(output[0], &byte, 1) == 1 && byte != '\n') {
        line.push_back(byte);
    }
    close(output[0]);
    m_portPath = line;
    return byte == '\n' && !line.empty();
}

std::optional<int> EmulatorProcess::Stop() {
    if (m_pid < 0) {
        return std::nullopt;
    }
    kill(m_pid, SIGTERM);
    const std::optional<int> status = WaitForExit(kStartTimeout);
    if (m_pid >= 0) {  // did not end: leave no process behind
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    return status;
}

std::optional<int> EmulatorProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (m_pid < 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    m_pid = -1;
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

}  // namespace korvo::test
