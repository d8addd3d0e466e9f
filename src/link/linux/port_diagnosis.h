// Why a tty could not be opened: the port's permissions against this user's, and the programs
// that hold it open, from /proc.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/port_problem.h"

namespace korvo {

// True when a user with `uid` and the groups `groups` may read and write a file of `mode` owned
// by `owner` and `group`, as the kernel decides without ACLs; root may always.
bool MayReadAndWrite(mode_t mode, uid_t owner, gid_t group, uid_t uid,
                     const std::vector<gid_t>& groups);

// Who asks for a port: a user id and the groups that count for it.
struct PortUser {
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

// This process's effective user and its groups.
PortUser ThisProcessUser();

// Whether `user` may read and write a file owned by `owner` and `group` that carries the POSIX
// access list `acl` (the system.posix_acl_access attribute's bytes), as the kernel decides;
// nullopt when the bytes are not such a list.
std::optional<bool> AclAllowsReadAndWrite(std::span<const std::uint8_t> acl, uid_t owner,
                                          gid_t group, const PortUser& user);

// The programs other than this one that hold `node` open, by process id, from `procRoot`
// (/proc: a user sees only the processes whose descriptors the system shows it).
std::vector<PortHolder> HoldersOf(const std::filesystem::path& node,
                                  const std::filesystem::path& procRoot);

// The problem of the port at `node` for `user`: its permission bits, or its access list where it
// carries one, then the programs in `procRoot` that hold it.
PortProblem DiagnosePort(const std::filesystem::path& node, const std::filesystem::path& procRoot,
                         const PortUser& user);

// The same for this process.
PortProblem DiagnosePort(const std::filesystem::path& node, const std::filesystem::path& procRoot);

}  // namespace korvo
