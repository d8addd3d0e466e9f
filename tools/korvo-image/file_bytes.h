// Whole-file reads and writes for the release tools, with the system's reason on failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvo::tool {

struct FileContents {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    std::string error;  // why the read failed, when it did
};

FileContents ReadFileBytes(const std::string& path);

// Writes `bytes` as the whole file at `path`: into a temporary file in the same folder, flushed
// to the disk, then renamed over `path`, so that `path` holds either its old contents or all of
// the new ones. On failure the temporary file is removed, false returned and `error` set.
bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& error);

}  // namespace korvo::tool
