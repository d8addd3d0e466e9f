#include "record/process_identity.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace korvo::record {

namespace {

constexpr char kSeparator = '/';

std::vector<std::string> Fields(const std::string& identity) {
    std::vector<std::string> fields;
    std::istringstream stream(identity);
    for (std::string field; std::getline(stream, field, kSeparator);) {
        fields.push_back(field);
    }
    return fields;
}

#ifdef _WIN32
// A process is told by its id and the moment it was made, which no later boot repeats.
std::string BootId() {
    return {};
}

// When process `pid` started, or empty when there is no such process.
std::string StartOf(unsigned long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    FILETIME created{}, exited{}, kernel{}, user{};
    std::string start;
    DWORD code = 0;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user) &&
        GetExitCodeProcess(process, &code) && code == STILL_ACTIVE) {
        start = std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) |
                               created.dwLowDateTime);
    }
    CloseHandle(process);
    return start;
}

unsigned long OwnPid() {
    return GetCurrentProcessId();
}
#else
std::string BootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

// When process `pid` started, in clock ticks since the boot (field 22 of its stat), or empty
// when there is no such process.
std::string StartOf(unsigned long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // The name, field 2, is in parentheses and may hold blanks: count from its end.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    for (int n = 3; n <= 22 && rest >> field; ++n) {
        if (n == 22) {
            return field;
        }
    }
    return {};
}

unsigned long OwnPid() {
    return static_cast<unsigned long>(getpid());
}
#endif

}  // namespace

std::string HostName() {
#ifdef _WIN32
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string("unknown");
#else
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
#endif
}

std::string UserName() {
#ifdef _WIN32
    char name[256] = {};
    DWORD size = sizeof name;
    return GetUserNameA(name, &size) && size > 1 ? std::string(name, size - 1)
                                                 : std::string("unknown");
#else
    // The account's name, not $USER, which the caller may set to anything.
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(getuid());
#endif
}

std::string ProcessIdentity() {
    const unsigned long pid = OwnPid();
    return HostName() + kSeparator + BootId() + kSeparator + std::to_string(pid) + kSeparator +
           StartOf(pid);
}

bool ProcessMayBeRunning(const std::string& identity) {
    const auto fields = Fields(identity);
    if (fields.size() != 4 || fields[0] != HostName()) {
        return true;
    }
    if (fields[1] != BootId()) {
        return false;
    }
    unsigned long pid = 0;
    const auto& text = fields[2];
    if (std::from_chars(text.data(), text.data() + text.size(), pid).ec != std::errc{}) {
        return true;
    }
    return !fields[3].empty() && StartOf(pid) == fields[3];
}

}  // namespace korvo::record
