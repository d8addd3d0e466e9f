/*
 * Works out why a port cannot be used, asking about permission first and other programs second.
 * DiagnosePort takes the node's owner, group and mode from stat, lets MayReadAndWrite judge them,
 * and lets a readable access list overrule that answer. Only a user who passes goes on to the
 * search of the process folders, so a refusal is reported without holders. Nothing is kept between
 * calls: each diagnosis reads the system again and describes that moment only.
 */
#include "link/linux/port_diagnosis.h"

#include "link/platform_driver.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace korvo {

// Exactly one class of bits decides, the first that fits the user: owner, then group, then other.
// An owner refused by the owner bits is not helped by wider group bits: mode 0060 refuses the
// owner even as a member of the group.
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
        // Shifting by 3 moves the group bits to the owner's place, so one constant serves all
        // classes: 0660 becomes 06600, which holds 0600, while 0640 becomes 06400, which holds
        // only 0400 and is refused.
        return ((mode << 3) & kReadWrite) == kReadWrite;
    }
    return ((mode << 6) & kReadWrite) == kReadWrite;
}

std::vector<PortHolder> HoldersOf(const std::filesystem::path& node,
                                  const std::filesystem::path& procRoot) {
    std::vector<PortHolder> holders;
    std::error_code error;
    const std::string own = std::to_string(::getpid());
    // With the error code, a root folder that cannot be opened gives an empty loop and so no
    // holders, instead of an exception.
    for (const auto& process : std::filesystem::directory_iterator(procRoot, error)) {
        const std::string pid = process.path().filename().string();
        long number = 0;
        const auto [end, parsed] = std::from_chars(pid.data(), pid.data() + pid.size(), number);
        // The whole name must be a number: "self" fails to parse, and "12ab" stops before its end.
        if (parsed != std::errc{} || end != pid.data() + pid.size() || pid == own) {
            continue;
        }
        std::error_code fdError;
        // A process whose descriptor folder may not be read is passed over silently, so an empty
        // result does not prove that the port is free.
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            // The link's target is compared as a path and not resolved, so `node` has to be the
            // device's own name, not a symlink to it.
            if (std::filesystem::read_symlink(fd.path(), linkError) == node && !linkError) {
                std::string name;
                std::ifstream(process.path() / "comm") >> name;
                holders.push_back({name, number});
                // One entry per process, however many descriptors it has on the port.
                break;
            }
        }
    }
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

PortUser ThisProcessUser() {
    PortUser user;
    user.uid = ::geteuid();
    const int count = ::getgroups(0, nullptr);
    user.groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    // The group list can change between the two calls; if the second one fails or gives another
    // count, the list is dropped rather than used half filled.
    if (count > 0 && ::getgroups(count, user.groups.data()) != count) {
        user.groups.clear();
    }
    // getgroups need not include the effective group, so it is added here; a duplicate does no
    // harm, as the list is only searched.
    user.groups.push_back(::getegid());
    return user;
}

namespace {

// The access list's layout in its attribute, as the kernel keeps it: a 4-byte version, then
// 8-byte entries of a 2-byte tag, 2-byte permissions and a 4-byte id, all little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kAclHeaderBytes = 4;
constexpr std::size_t kAclEntryBytes = 8;
constexpr std::uint16_t kAclUserObject = 0x01;
constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclGroupObject = 0x04;
constexpr std::uint16_t kAclGroup = 0x08;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint16_t kAclOther = 0x20;
constexpr std::uint16_t kAclReadWrite = 0x4 | 0x2;

// Starts at the last byte, the most significant: 02 00 00 00 gives 2. The result holds at most
// four bytes.
std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

bool Grants(std::uint16_t permissions) {
    return (permissions & kAclReadWrite) == kAclReadWrite;
}

// The attribute's bytes from `node`; empty when it carries none.
std::vector<std::uint8_t> AccessListOf(const std::filesystem::path& node) {
    constexpr const char* kName = "system.posix_acl_access";
    const ssize_t size = ::getxattr(node.c_str(), kName, nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    const ssize_t read = ::getxattr(node.c_str(), kName, bytes.data(), bytes.size());
    // A list that grew since the size was asked makes the read fail and counts as none; one that
    // shrank is cut to what was read.
    bytes.resize(read > 0 ? std::min(static_cast<std::size_t>(read), bytes.size()) : 0);
    return bytes;
}

}  // namespace

std::optional<bool> AclAllowsReadAndWrite(std::span<const std::uint8_t> acl, uid_t owner,
                                          gid_t group, const PortUser& user) {
    // A valid size is 4 + 8n bytes: 28 holds three entries, 30 is refused. The size test comes
    // first because first() needs those four bytes.
    if (acl.size() < kAclHeaderBytes || (acl.size() - kAclHeaderBytes) % kAclEntryBytes != 0 ||
        LittleEndian(acl.first(kAclHeaderBytes)) != kAclVersion) {
        return std::nullopt;
    }
    std::vector<AclEntry> entries;
    std::optional<std::uint16_t> mask;
    for (std::size_t at = kAclHeaderBytes; at < acl.size(); at += kAclEntryBytes) {
        const auto entry = acl.subspan(at, kAclEntryBytes);
        entries.push_back({static_cast<std::uint16_t>(LittleEndian(entry.first(2))),
                           static_cast<std::uint16_t>(LittleEndian(entry.subspan(2, 2))),
                           LittleEndian(entry.subspan(4, 4))});
        if (entries.back().tag == kAclMask) {
            mask = entries.back().permissions;
        }
    }
    if (user.uid == 0) {
        return true;
    }
    // The named entries and the owning group count only as far as the mask lets them.
    const auto masked = [&mask](std::uint16_t permissions) {
        // Testing entry and mask separately equals testing their intersection, since both bits are
        // required: permissions 6 under mask 4 leave 4, a refusal.
        return Grants(permissions) && (!mask || Grants(*mask));
    };
    const auto member = [&user](gid_t id) {
        return std::find(user.groups.begin(), user.groups.end(), id) != user.groups.end();
    };
    for (const AclEntry& entry : entries) {
        if (entry.tag == kAclUserObject && owner == user.uid) {
            return Grants(entry.permissions);
        }
    }
    // An entry naming the user is final even when it refuses; the groups are not asked afterwards.
    for (const AclEntry& entry : entries) {
        if (entry.tag == kAclUser && entry.id == user.uid) {
            return masked(entry.permissions);
        }
    }
    bool inAGroup = false;
    // Unlike the user entries, a refusing group does not end the search, as a later one may grant.
    // One entry has to give both rights: read from one group and write from another do not add up.
    for (const AclEntry& entry : entries) {
        const bool matches = (entry.tag == kAclGroupObject && member(group)) ||
                             (entry.tag == kAclGroup && member(static_cast<gid_t>(entry.id)));
        if (matches) {
            if (masked(entry.permissions)) {
                return true;
            }
            inAGroup = true;
        }
    }
    if (inAGroup) {
        return false;  // a group of the user's matched: "other" no longer counts
    }
    for (const AclEntry& entry : entries) {
        if (entry.tag == kAclOther) {
            return Grants(entry.permissions);
        }
    }
    return false;
}

PortProblem DiagnosePort(const std::filesystem::path& node, const std::filesystem::path& procRoot,
                         const PortUser& user) {
    PortProblem problem;
    struct stat status {};
    if (::stat(node.c_str(), &status) != 0) {
        return problem;
    }
    bool may = MayReadAndWrite(status.st_mode, status.st_uid, status.st_gid, user.uid, user.groups);
    bool byAcl = false;
    // An access list (udev's "uaccess" gives one to the user at the seat) replaces the group's
    // bits with its mask: the list decides.
    if (const std::vector<std::uint8_t> acl = AccessListOf(node); !acl.empty()) {
        // A list that cannot be parsed leaves the answer of the mode bits standing, and `byAcl`
        // false.
        if (const std::optional<bool> allows =
                AclAllowsReadAndWrite(acl, status.st_uid, status.st_gid, user)) {
            may = *allows;
            byAcl = true;
        }
    }
    if (!may) {
        problem.kind = PortProblem::Kind::PermissionDenied;
        problem.byAcl = byAcl;
        // A group id without an entry in the group database leaves the name unset; the refusal is
        // reported all the same.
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

PortProblem DiagnosePort(const std::filesystem::path& node, const std::filesystem::path& procRoot) {
    return DiagnosePort(node, procRoot, ThisProcessUser());
}

// This machine's adapters: their device nodes, and the processes in /proc.
PortDiagnosis MakePortDiagnosis() {
    return [](const AdapterInfo& adapter) {
        return adapter.place.empty() ? PortProblem{} : DiagnosePort(adapter.place, "/proc");
    };
}

}  // namespace korvo
