#include "link/linux/port_diagnosis.h"

#include "link/platform_driver.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace korvo {

bool MayReadAndWrite(mode_t mode, uid_t owner, gid_t group, uid_t uid,
                     const std::vector<gid_t>& groups) {
    if (uid == 0) {
        return true;
    }
    constexpr mode_t kReadWrite = S_IRUSR | S_IWUSR;
    if (uid == owner) {
        return (mode & kReadWrite) == kReadWrite;
    }
    if (std::find(groups.begin(), groups.end(), group) != groups.end()) {
        return ((mode << 3) & kReadWrite) == kReadWrite;
    }
    return ((mode << 6) & kReadWrite) == kReadWrite;
}

std::vector<PortHolder> HoldersOf(const std::filesystem::path& node,
                                  const std::filesystem::path& procRoot) {
    std::vector<PortHolder> holders;
    std::error_code error;
    const std::string own = std::to_string(::getpid());
    for (const auto& process : std::filesystem::directory_iterator(procRoot, error)) {
        const std::string pid = process.path().filename().string();
        long number = 0;
        const auto [end, parsed] = std::from_chars(pid.data(), pid.data() + pid.size(), number);
        if (parsed != std::errc{} || end != pid.data() + pid.size() || pid == own) {
            continue;
        }
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(fd.path(), linkError) == node && !linkError) {
                std::string name;
                std::ifstream(process.path() / "comm") >> name;
                holders.push_back({name, number});
                break;
            }
        }
    }
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

PortProblem DiagnosePort(const std::filesystem::path& node, const std::filesystem::path& procRoot) {
    PortProblem problem;
    struct stat status {};
    if (::stat(node.c_str(), &status) != 0) {
        return problem;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0 && ::getgroups(count, groups.data()) != count) {
        groups.clear();
    }
    groups.push_back(::getegid());
    if (!MayReadAndWrite(status.st_mode, status.st_uid, status.st_gid, ::geteuid(), groups)) {
        problem.kind = PortProblem::Kind::PermissionDenied;
        if (const group* entry = ::getgrgid(status.st_gid); entry != nullptr) {
            problem.group = entry->gr_name;
        }
        return problem;
    }
    problem.holders = HoldersOf(node, procRoot);
    if (!problem.holders.empty()) {
        problem.kind = PortProblem::Kind::InUse;
    }
    return problem;
}

// This machine's adapters: their device nodes, and the processes in /proc.
PortDiagnosis MakePortDiagnosis() {
    return [](const AdapterInfo& adapter) {
        return adapter.place.empty() ? PortProblem{} : DiagnosePort(adapter.place, "/proc");
    };
}

}  // namespace korvo
