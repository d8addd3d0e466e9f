// Reading an image only from a regular file, within a bound; writing a file through an exclusive
// temporary file beside it; file names made safe from what a device reports.
#include "app/cli/user_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "texts/user_texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvo::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestFileName = 200;  // bytes; file systems take 255
// Between the target's name and the random part in the temporary file's name.
constexpr std::string_view kTemporaryTag = ".korvo-flash-";
#ifndef _WIN32
// How often a pipe is tried for a reader while the trace waits for one.
constexpr std::chrono::milliseconds kReaderPoll{50};
#endif

#ifndef _WIN32
fs::file_type TypeOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return fs::file_type::regular;
    }
    if (S_ISDIR(mode)) {
        return fs::file_type::directory;
    }
    if (S_ISCHR(mode)) {
        return fs::file_type::character;
    }
    if (S_ISBLK(mode)) {
        return fs::file_type::block;
    }
    if (S_ISFIFO(mode)) {
        return fs::file_type::fifo;
    }
    if (S_ISSOCK(mode)) {
        return fs::file_type::socket;
    }
    if (S_ISLNK(mode)) {
        return fs::file_type::symlink;
    }
    return fs::file_type::unknown;
}
#endif

// What the path names, without reading or opening it: a missing path gives not_found.
BoundedRead Classify(const fs::path& path, std::size_t limit, bool& readable) {
    BoundedRead result;
    readable = false;
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (status.type() == fs::file_type::not_found || path.empty()) {
        result.status = ReadStatus::Missing;
    } else if (code) {
        result.status = ReadStatus::Unreadable;
        result.error = code.value();
    } else if (status.type() == fs::file_type::directory) {
        result.status = ReadStatus::Folder;
    } else if (status.type() != fs::file_type::regular) {
        result.status = ReadStatus::NotRegular;
        result.type = status.type();
    } else {
        const std::uintmax_t size = fs::file_size(path, code);
        if (!code && size > limit) {
            result.status = ReadStatus::TooLong;
            result.size = size;
        } else {
            readable = true;
        }
    }
    return result;
}

// The errno of a file-system error code, as the platform's messages name it.
TargetProblem ProblemOfError(int error) {
    switch (error) {
        case ENOENT:
            return TargetProblem::NoSuchFolder;
        case ENOTDIR:
            return TargetProblem::NotAFolder;
        case EACCES:
        case EPERM:
            return TargetProblem::NoPermission;
#ifdef EROFS
        case EROFS:
            return TargetProblem::ReadOnly;
#endif
        default:
            return TargetProblem::Failed;
    }
}

TargetCheck Problem(TargetProblem problem, const fs::path& folder, int error = 0) {
    TargetCheck check;
    check.problem = problem;
    check.folder = folder;
    check.error = error;
    return check;
}

// The target as it is now: nothing, a regular file that may be replaced, or a problem.
TargetCheck CheckTarget(const fs::path& target, const fs::path& folder, bool replace) {
    std::error_code code;
    const fs::file_status status = fs::symlink_status(target, code);
    if (status.type() == fs::file_type::not_found) {
        return Problem(TargetProblem::None, folder);
    }
    if (code) {
        return Problem(ProblemOfError(code.value()), folder, code.value());
    }
    if (status.type() == fs::file_type::directory) {
        return Problem(TargetProblem::Folder, folder);
    }
    if (status.type() != fs::file_type::regular) {
        TargetCheck check = Problem(TargetProblem::NotRegular, folder);
        check.type = status.type();
        return check;
    }
    return Problem(replace ? TargetProblem::None : TargetProblem::Exists, folder);
}

}  // namespace

std::string KindOfFile(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular:
            return std::string(kKindRegularFile);
        case fs::file_type::directory:
            return std::string(kKindFolder);
        case fs::file_type::symlink:
            return std::string(kKindSymbolicLink);
        case fs::file_type::character:
            return std::string(kKindCharacterDevice);
        case fs::file_type::block:
            return std::string(kKindBlockDevice);
        case fs::file_type::fifo:
            return std::string(kKindNamedPipe);
        case fs::file_type::socket:
            return std::string(kKindSocket);
        default:
            return std::string(kKindSpecialFile);
    }
}

BoundedRead ReadRegularFile(const std::string& path, std::size_t limit) {
    bool readable = false;
    BoundedRead result = Classify(path, limit, readable);
    if (!readable) {
        return result;
    }
    result = {};
#ifdef _WIN32
    std::FILE* stream = _wfopen(fs::path(path).c_str(), L"rb");
    if (stream == nullptr) {
        result.error = errno;
        return result;
    }
    std::vector<std::uint8_t> bytes(limit + 1);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stream);
    const bool failed = std::ferror(stream) != 0;
    result.error = errno;
    std::fclose(stream);
    if (failed) {
        return result;
    }
#else
    // Not blocking: were a pipe put in the file's place since the look above, its open would
    // wait for a writer. The look after the open is the one that counts.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        result.error = errno;
        return result;
    }
    struct stat opened = {};
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        static_cast<std::uint64_t>(opened.st_size) > limit) {
        result.error = errno;
        result.type = TypeOfMode(opened.st_mode);
        result.status = result.type == fs::file_type::directory ? ReadStatus::Folder
                        : result.type != fs::file_type::regular ? ReadStatus::NotRegular
                                                                : ReadStatus::TooLong;
        result.size = static_cast<std::uint64_t>(opened.st_size);
        ::close(descriptor);
        return result;
    }
    std::vector<std::uint8_t> bytes(limit + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t count = ::read(descriptor, bytes.data() + got, bytes.size() - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            result.error = errno;
            ::close(descriptor);
            return result;
        }
        if (count == 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
#endif
    bytes.resize(got);
    result.status = ReadStatus::Done;
    result.bytes = std::move(bytes);
    return result;
}

std::unique_ptr<PendingFile> PendingFile::Create(const fs::path& target, bool replace,
                                                 TargetCheck& check) {
    if (target.empty()) {
        check = Problem(TargetProblem::EmptyName, {});
        return nullptr;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code code;
    const fs::file_status folderStatus = fs::status(folder, code);
    if (folderStatus.type() == fs::file_type::not_found) {
        check = Problem(TargetProblem::NoSuchFolder, folder);
        return nullptr;
    }
    if (code) {
        check = Problem(ProblemOfError(code.value()), folder, code.value());
        return nullptr;
    }
    if (folderStatus.type() != fs::file_type::directory) {
        check = Problem(TargetProblem::NotAFolder, folder);
        return nullptr;
    }
    check = CheckTarget(target, folder, replace);
    if (check.problem != TargetProblem::None) {
        return nullptr;
    }
    int error = 0;
    auto file = ReplacementFile::Create(target, kTemporaryTag, error);
    if (!file) {
        // The folder is there: one that says it is not (/proc) takes no new files.
        const TargetProblem problem =
            error == ENOENT ? TargetProblem::NoPermission : ProblemOfError(error);
        check = Problem(problem, folder, error);
        return nullptr;
    }
    return std::unique_ptr<PendingFile>(new PendingFile(target, std::move(file), replace));
}

PendingFile::PendingFile(fs::path target, std::unique_ptr<ReplacementFile> file, bool replace)
    : m_target(std::move(target)), m_file(std::move(file)), m_replace(replace) {}

PendingFile::~PendingFile() = default;

bool PendingFile::Commit(std::span<const std::uint8_t> bytes, TargetCheck& check) {
    const fs::path& folder = m_file->folder();
    if (const int error = m_file->Write(bytes); error != 0) {
        check = Problem(TargetProblem::Failed, folder, error);
        return false;
    }
    // What stands at the target now, which may have changed while the board was read.
    check = CheckTarget(m_target, folder, m_replace);
    if (check.problem != TargetProblem::None) {
        Discard();
        return false;
    }
    // Without leave to replace, a file made meanwhile is not replaced: EEXIST.
    if (const int error = m_file->PutInPlace(m_replace); error != 0) {
        check =
            Problem(error == EEXIST ? TargetProblem::Exists : ProblemOfError(error), folder, error);
        return false;
    }
    return true;
}

void PendingFile::Discard() {
    m_file->Discard();
}

bool OpenForWriting(std::ofstream& stream, const std::string& path,
                    [[maybe_unused]] const std::atomic<bool>& stop, bool& stopped) {
    stopped = false;
#ifndef _WIN32
    // The open of a pipe that no program reads waits, and a signal does not end that wait: the
    // pipe is tried without waiting until a reader comes, and held open while the stream opens it.
    int holder = -1;
    for (;;) {
        holder = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (holder >= 0 || errno != ENXIO) {
            break;
        }
        if (stop.load()) {
            stopped = true;
            return false;
        }
        std::this_thread::sleep_for(kReaderPoll);
    }
#endif
    stream.open(path, std::ios::trunc);
#ifndef _WIN32
    if (holder >= 0) {
        ::close(holder);
    }
#endif
    return stream.is_open();
}

std::string SafeFileName(std::string_view name) {
    std::string safe;
    for (const char c : name.substr(0, std::min(name.size(), kLongestFileName))) {
        const auto byte = static_cast<unsigned char>(c);
        const bool control = byte < 0x20 || byte == 0x7F;
        // On Windows, also the characters that it refuses in a name.
        const bool separator = c == '/' || c == '\\';
#ifdef _WIN32
        const bool refused = std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
#else
        const bool refused = false;
#endif
        safe.push_back(control || separator || refused ? '_' : c);
    }
    if (safe == "." || safe == "..") {
        return {};
    }
    return safe;
}

}  // namespace korvo::cli
