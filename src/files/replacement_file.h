// A file written whole beside its target and put in the target's place only once all of it is on
// the disk, so that the target holds either what it held before or all of the new bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace korvo {

class ReplacementFile {
public:
    // Creates the temporary file exclusively in the target's folder: "." and the target's name,
    // then `tag` and a random part, with the mode a new file gets under the umask. Null with
    // `error` set to the errno when it cannot be made.
    static std::unique_ptr<ReplacementFile> Create(const std::filesystem::path& target,
                                                   std::string_view tag, int& error);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The folder the target and the temporary file are in.
    const std::filesystem::path& folder() const { return m_folder; }

    // Writes all of `bytes`, syncs the file to the disk and closes it. 0, or the errno with the
    // temporary file removed.
    int Write(std::span<const std::uint8_t> bytes);
    // Renames the written file over the target and syncs the folder. Without `replace` it is
    // linked in place instead, which fails with EEXIST rather than replace a file made meanwhile
    // (a file system without hard links gets the rename). 0, or the errno with the temporary
    // file removed.
    int PutInPlace(bool replace);
    // Removes the temporary file; nothing once the file is in place.
    void Discard();

private:
    ReplacementFile(std::filesystem::path target, std::filesystem::path folder,
                    std::filesystem::path temporary, int descriptor);

    std::filesystem::path m_target;
    std::filesystem::path m_folder;
    std::filesystem::path m_temporary;  // empty once in place or removed
    int m_descriptor = -1;              // open until written
};

// Writes `bytes` as the whole of `target` through a ReplacementFile named with `tag`, replacing
// whatever file is there. 0, or the errno.
int ReplaceFileWhole(const std::filesystem::path& target, std::string_view tag,
                     std::span<const std::uint8_t> bytes);

}  // namespace korvo
