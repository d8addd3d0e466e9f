// Whole-file reads, and whole-file writes that replace the target only once all is written.
#include "file_bytes.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "files/replacement_file.h"

namespace korvo::tool {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kReadChunkBytes = 64 * 1024;
// Between the target's name and the random part in the temporary file's name.
constexpr std::string_view kTemporaryTag = ".";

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

    const int code = ReplaceFileWhole(path, kTemporaryTag, bytes);
    if (code != 0) {
        error = std::strerror(code);
        return false;
    }
    return true;
}

}  // namespace korvo::tool
