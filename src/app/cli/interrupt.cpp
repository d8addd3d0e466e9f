// The Ctrl-C handler: counts the signal, keeps the first one's exit code and sets the flag,
// nothing else.
#include "app/cli/interrupt.h"

#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvo::cli {
namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_count{0};
std::atomic<int> g_exitCode{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// What a shell gives a program that a signal ends: 128 and the signal's number.
constexpr int kSignalExitBase = 128;

void Note(int signal) {
    int none = 0;
    g_exitCode.compare_exchange_strong(none, kSignalExitBase + signal);
    g_count.fetch_add(1);
    g_interrupted.store(true);
}

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        Note(SIGINT);
        return TRUE;
    }
    return FALSE;
}
#else
void OnSignal(int signal) {
    Note(signal);
}
#endif

}  // namespace

std::atomic<bool>& InterruptFlag() {
    return g_interrupted;
}

std::atomic<int>& InterruptCount() {
    return g_count;
}

std::atomic<int>& InterruptExitCode() {
    return g_exitCode;
}

void InstallInterruptHandler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // reads and writes go on; the run looks at the flag
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);  // the terminal closed: as Ctrl-C
    // A reader of the output that goes away (`korvo-flash write --json | head -n 1`) must not end
    // the program in the middle of an update: writes to it fail quietly instead.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace korvo::cli
