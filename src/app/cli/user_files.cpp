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

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <random>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace korvo::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestFileName = 200;  // bytes; file systems take 255
#ifndef _WIN32
// How often a pipe is tried for a reader while the trace waits for one.
constexpr std::chrono::milliseconds kReaderPoll{50};
#endif

#ifdef _WIN32
int CloseFile(int descriptor) {
    return _close(descriptor);
}
int WriteSome(int descriptor, const std::uint8_t* bytes, std::size_t count) {
    return _write(descriptor, bytes, static_cast<unsigned>(std::min<std::size_t>(count, 1 << 20)));
}
int SyncFile(int descriptor) {
    return _commit(descriptor);
}
#else
int CloseFile(int descriptor) {
    return ::close(descriptor);
}
ssize_t WriteSome(int descriptor, const std::uint8_t* bytes, std::size_t count) {
    return ::write(descriptor, bytes, count);
}
int SyncFile(int descriptor) {
    return ::fsync(descriptor);
}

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

// Syncs the folder's entries, so that a rename in it outlasts a power cut. Some file systems
// cannot sync a folder; the file itself is synced already.
void SyncFolder(const fs::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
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

// Creates the temporary file for `target` in `folder` exclusively: its descriptor, or -1 with
// `error` set.
int CreateTemporary(const fs::path& folder, const fs::path& target, fs::path& temporary,
                    int& error) {
    std::string stem = ".";  // appended piece by piece: GCC 12 warns wrongly on "." + string
    stem += target.filename().string();
    stem += ".korvo-flash-";
#ifdef _WIN32
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder / (stem + std::to_string(seed() % 1'000'000));
        const int descriptor = _wopen(temporary.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                      _S_IREAD | _S_IWRITE);
        if (descriptor >= 0 || errno != EEXIST) {
            error = errno;
            return descriptor;
        }
    }
    error = EEXIST;
    return -1;
#else
    std::string name = (folder / (stem + "XXXXXX")).string();
    const int descriptor = ::mkstemp(name.data());
    error = errno;
    if (descriptor < 0) {
        return -1;
    }
    temporary = name;
    // mkstemp makes the file for its owner alone; the backup gets the mode a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    return descriptor;
#endif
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
    fs::path temporary;
    int error = 0;
    const int descriptor = CreateTemporary(folder, target, temporary, error);
    if (descriptor < 0) {
        // The folder is there: one that says it is not (/proc) takes no new files.
        const TargetProblem problem =
            error == ENOENT ? TargetProblem::NoPermission : ProblemOfError(error);
        check = Problem(problem, folder, error);
        return nullptr;
    }
    return std::unique_ptr<PendingFile>(new PendingFile(target, temporary, descriptor, replace));
}

PendingFile::PendingFile(fs::path target, fs::path temporary, int descriptor, bool replace)
    : m_target(std::move(target)),
      m_temporary(std::move(temporary)),
      m_descriptor(descriptor),
      m_replace(replace) {}

PendingFile::~PendingFile() {
    Discard();
}

bool PendingFile::Commit(std::span<const std::uint8_t> bytes, TargetCheck& check) {
    const fs::path folder = m_target.has_parent_path() ? m_target.parent_path() : fs::path(".");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto count = WriteSome(m_descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            check = Problem(TargetProblem::Failed, folder, errno);
            Discard();
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    const bool synced = SyncFile(m_descriptor) == 0;
    const int syncError = errno;
    const bool closed = CloseFile(m_descriptor) == 0;
    m_descriptor = -1;
    if (!synced || !closed) {
        check = Problem(TargetProblem::Failed, folder, synced ? errno : syncError);
        Discard();
        return false;
    }
    // What stands at the target now, which may have changed while the board was read.
    check = CheckTarget(m_target, folder, m_replace);
    if (check.problem != TargetProblem::None) {
        Discard();
        return false;
    }
#ifdef _WIN32
    std::error_code code;
    fs::rename(m_temporary, m_target, code);
    const int error = code.value();
#else
    // Without leave to replace, a link cannot take the place of a file made meanwhile, as a
    // rename would; a file system without hard links gets the rename.
    bool linked = false;
    int error = 0;
    if (!m_replace) {
        linked = ::link(m_temporary.c_str(), m_target.c_str()) == 0;
        error = linked ? 0 : errno;
    }
    if (!linked && error != EEXIST) {
        error = ::rename(m_temporary.c_str(), m_target.c_str()) == 0 ? 0 : errno;
    }
#endif
    if (error != 0) {
        check =
            Problem(error == EEXIST ? TargetProblem::Exists : ProblemOfError(error), folder, error);
        Discard();
        return false;
    }
#ifndef _WIN32
    if (linked) {
        ::unlink(m_temporary.c_str());  // the file stays under its own name
    }
#endif
    m_temporary.clear();
#ifndef _WIN32
    SyncFolder(folder);
#endif
    return true;
}

void PendingFile::Discard() {
    if (m_descriptor >= 0) {
        CloseFile(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporary.empty()) {
        std::error_code code;
        fs::remove(m_temporary, code);
        m_temporary.clear();
    }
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
