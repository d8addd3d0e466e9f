// Whole-file reads, and whole-file writes that replace the target only once all is written.
#include "file_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace korvo::tool {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kReadChunkBytes = 64 * 1024;
// The temporary file beside the target: ".<name>" and this suffix, whose X's mkstemp replaces.
constexpr const char* kTemporarySuffix = ".XXXXXX";
constexpr mode_t kNewFileMode = 0666;  // less the umask

}  // namespace

FileContents ReadFileBytes(const std::string& path) {
    FileContents contents;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        contents.error = std::strerror(errno);
        return contents;
    }
    std::vector<std::uint8_t> chunk(kReadChunkBytes);
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        contents.bytes.insert(contents.bytes.end(), chunk.begin(),
                              chunk.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < chunk.size()) {
            break;
        }
    }
    if (std::ferror(file.get()) != 0) {
        contents.error = std::strerror(errno);
        contents.bytes.clear();
        return contents;
    }
    contents.ok = true;
    return contents;
}

bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& error) {
    // A write past the file-size limit then fails with EFBIG instead of ending the program, so
    // the temporary file is still removed.
    std::signal(SIGXFSZ, SIG_IGN);

    const std::filesystem::path target(path);
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + kTemporarySuffix)).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const auto failed = [&](int code) {
        error = std::strerror(code);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };
    // mkstemp makes the file for its owner alone: give it the mode a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, kNewFileMode & ~mask) != 0) {
        return failed(errno);
    }
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return failed(n < 0 ? errno : EIO);
        }
        put += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) {
        return failed(errno);
    }
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        error = std::strerror(code);
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace korvo::tool
