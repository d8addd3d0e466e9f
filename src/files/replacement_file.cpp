// Writing a file through an exclusive temporary file in its folder: created, written, synced,
// renamed over the target, and the folder synced after.
#include "files/replacement_file.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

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

namespace korvo {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr int kNameAttempts = 100;  // random names tried before giving up

int CloseFile(int descriptor) {
    return _close(descriptor);
}
int WriteSome(int descriptor, const std::uint8_t* bytes, std::size_t count) {
    return _write(descriptor, bytes, static_cast<unsigned>(std::min<std::size_t>(count, 1 << 20)));
}
int SyncFile(int descriptor) {
    return _commit(descriptor);
}

// MinGW's mkstemp takes only a narrow name; _wopen with _O_EXCL keeps any folder's name whole.
int CreateExclusive(const fs::path& folder, const std::string& stem, fs::path& temporary,
                    int& error) {
    std::random_device seed;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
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
}
#else
constexpr mode_t kNewFileMode = 0666;  // less the umask

int CloseFile(int descriptor) {
    return ::close(descriptor);
}
ssize_t WriteSome(int descriptor, const std::uint8_t* bytes, std::size_t count) {
    return ::write(descriptor, bytes, count);
}
int SyncFile(int descriptor) {
    return ::fsync(descriptor);
}

int CreateExclusive(const fs::path& folder, const std::string& stem, fs::path& temporary,
                    int& error) {
    std::string name = (folder / (stem + "XXXXXX")).string();
    const int descriptor = ::mkstemp(name.data());
    error = errno;
    if (descriptor < 0) {
        return -1;
    }
    temporary = name;
    // mkstemp makes the file for its owner alone: give it the mode a new file gets. A file
    // system that keeps no modes (FAT) refuses; the file is written all the same.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, kNewFileMode & ~mask);
    return descriptor;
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

}  // namespace

std::unique_ptr<ReplacementFile> ReplacementFile::Create(const fs::path& target,
                                                         std::string_view tag, int& error) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string stem = ".";  // appended piece by piece: GCC 12 warns wrongly on "." + string
    stem += target.filename().string();
    stem += tag;
    fs::path temporary;
    const int descriptor = CreateExclusive(folder, stem, temporary, error);
    if (descriptor < 0) {
        return nullptr;
    }
    return std::unique_ptr<ReplacementFile>(
        new ReplacementFile(target, folder, temporary, descriptor));
}

ReplacementFile::ReplacementFile(fs::path target, fs::path folder, fs::path temporary,
                                 int descriptor)
    : m_target(std::move(target)),
      m_folder(std::move(folder)),
      m_temporary(std::move(temporary)),
      m_descriptor(descriptor) {}

ReplacementFile::~ReplacementFile() {
    Discard();
}

int ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto count = WriteSome(m_descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            Discard();
            return error;
        }
        done += static_cast<std::size_t>(count);
    }
    const bool synced = SyncFile(m_descriptor) == 0;
    const int syncError = errno;
    const bool closed = CloseFile(m_descriptor) == 0;
    const int closeError = errno;
    m_descriptor = -1;
    if (!synced || !closed) {
        Discard();
        return synced ? closeError : syncError;
    }
    return 0;
}

int ReplacementFile::PutInPlace([[maybe_unused]] bool replace) {
#ifdef _WIN32
    std::error_code code;
    fs::rename(m_temporary, m_target, code);
    const int error = code.value();
#else
    bool linked = false;
    int error = 0;
    if (!replace) {
        linked = ::link(m_temporary.c_str(), m_target.c_str()) == 0;
        error = linked ? 0 : errno;
    }
    if (!linked && error != EEXIST) {
        error = ::rename(m_temporary.c_str(), m_target.c_str()) == 0 ? 0 : errno;
    }
#endif
    if (error != 0) {
        Discard();
        return error;
    }
#ifndef _WIN32
    if (linked) {
        ::unlink(m_temporary.c_str());  // the file stays under its own name
    }
#endif
    m_temporary.clear();
#ifndef _WIN32
    SyncFolder(m_folder);
#endif
    return 0;
}

void ReplacementFile::Discard() {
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

int ReplaceFileWhole(const fs::path& target, std::string_view tag,
                     std::span<const std::uint8_t> bytes) {
    int error = 0;
    const auto file = ReplacementFile::Create(target, tag, error);
    if (!file) {
        return error;
    }
    error = file->Write(bytes);
    return error != 0 ? error : file->PutInPlace(true);
}

}  // namespace korvo
