// The Ctrl-C handler: sets the flag, nothing else.
#include "app/cli/interrupt.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace korvo::cli {
namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        g_interrupted.store(true);
        return TRUE;
    }
    return FALSE;
}
#else
void OnSignal(int) {
    g_interrupted.store(true);
}
#endif

}  // namespace

std::atomic<bool>& InterruptFlag() {
    return g_interrupted;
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
