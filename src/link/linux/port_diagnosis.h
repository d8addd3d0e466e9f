// Why a tty could not be opened: the port's permissions against this user's, and the programs
// that hold it open, from /proc.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

#include "link/port_problem.h"

namespace korvo {

// True when a user with `uid` and the groups `groups` may read and write a file of `mode` owned
// by `owner` and `group`, as the kernel decides without ACLs; root may always.
bool MayReadAndWrite(mode_t mode, uid_t owner, gid_t group, uid_t uid,
                     const std::vector<gid_t>& groups);

// The programs other than this one that hold `node` open, by process id, from `procRoot`
// (/proc: a user sees only the processes whose descriptors the system shows it).
std::vector<PortHolder> HoldersOf(const std::filesystem::path& node,
                                  const std::filesystem::path& procRoot);

// The problem of the port at `node` for this process.
PortProblem DiagnosePort(const std::filesystem::path& node, const std::filesystem::path& procRoot);

}  // namespace korvo
