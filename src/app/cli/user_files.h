// The files a user names on the command line: an image is read only from a regular file and
// never past a bound, and a new file is written beside its target and renamed over it, replacing
// only a regular file. Nothing here blocks on a pipe or a device.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "files/replacement_file.h"

namespace korvo::cli {

// A file's kind in words for a message: "a character device", "a named pipe (FIFO)", ...
std::string KindOfFile(std::filesystem::file_type type);

enum class ReadStatus {
    Done,
    Missing,     // no such file
    Folder,      // a folder
    NotRegular,  // a device, a pipe, a socket: never read
    TooLong,     // longer than the bound, by its size alone; nothing read
    Unreadable,  // opened or read with an error
};

struct BoundedRead {
    ReadStatus status = ReadStatus::Unreadable;
    std::filesystem::file_type type = std::filesystem::file_type::none;  // with NotRegular
    std::uint64_t size = 0;           // with TooLong: the size the file system gives
    int error = 0;                    // with Unreadable: the errno
    std::vector<std::uint8_t> bytes;  // with Done: the file's bytes, at most `limit` + 1
};

// Reads the regular file `path`, refusing anything else before it is opened (and again after, in
// case it was swapped) and a file the file system says is longer than `limit` bytes. Reads at most
// `limit` + 1 bytes, so that a file that grew is still known too long.
BoundedRead ReadRegularFile(const std::string& path, std::size_t limit);

// Why a file cannot be written where the user asked.
enum class TargetProblem {
    None,
    EmptyName,     // the name given is empty
    NoSuchFolder,  // the folder it would go into does not exist
    NotAFolder,    // what would hold it is not a folder
    NoPermission,  // the folder does not let this user create a file
    ReadOnly,      // the folder is on a read-only file system
    Folder,        // the name is a folder's
    NotRegular,    // the name is a device's, a link's, a pipe's...: never replaced
    Exists,        // a regular file is there and may not be replaced
    Failed,        // another error, in `error`
};

struct TargetCheck {
    TargetProblem problem = TargetProblem::None;
    std::filesystem::path folder;  // the folder the file goes into
    std::filesystem::file_type type = std::filesystem::file_type::none;  // with NotRegular
    int error = 0;                                                       // with Failed: errno
};

// A file being written: a temporary file created exclusively in the target's folder, written,
// synced and renamed over the target, with the folder synced after; removed when not committed.
class PendingFile {
public:
    // Checks `target` and creates the temporary file beside it. `replace`: a regular file at
    // `target` may be replaced. Null with `check` saying why when the file cannot be written.
    static std::unique_ptr<PendingFile> Create(const std::filesystem::path& target, bool replace,
                                               TargetCheck& check);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Writes `bytes` and puts the file in place. False with `check` saying why, the temporary
    // file removed.
    bool Commit(std::span<const std::uint8_t> bytes, TargetCheck& check);
    // Removes the temporary file.
    void Discard();

private:
    PendingFile(std::filesystem::path target, std::unique_ptr<ReplacementFile> file, bool replace);

    std::filesystem::path m_target;
    std::unique_ptr<ReplacementFile> m_file;
    bool m_replace = false;
};

// Opens `path` for writing (created or emptied) into `stream`. A named pipe is waited for until a
// program reads from it, or until `stop` is set: then `stopped` is set and the stream stays
// closed. False when it cannot be opened.
bool OpenForWriting(std::ofstream& stream, const std::string& path, const std::atomic<bool>& stop,
                    bool& stopped);

// A file name made from a name a device gives (a serial number, a port's name): every character
// that could leave the folder or confuse a terminal replaced by '_'. Empty when nothing usable
// is left (an empty name, "." or "..").
std::string SafeFileName(std::string_view name);

}  // namespace korvo::cli
