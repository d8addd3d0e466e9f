// Backup files: where one may be written, said before the board is read.
#include "app/cli/backup_file.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "texts/fill_in.h"
#include "texts/user_texts.h"

namespace korvo::cli {

// Decides whether a backup can go where the user asked, and puts a refusal into words. For a
// single file the work is left to PendingFile::Create, whose TargetCheck is then turned into a
// message; for a folder the file system is asked directly. Both checks report the refusal
// themselves through Result, so a caller only has to pass the exit code on.
std::string TargetProblemText(const std::string& path, const TargetCheck& check) {
    const std::string folder = check.folder.string();
    switch (check.problem) {
        case TargetProblem::None:
        case TargetProblem::EmptyName:
            return std::string(kBackupNameEmpty);
        case TargetProblem::Exists:
            return FillIn(kBackupExists, {{"path", path}});
        case TargetProblem::Folder:
            return FillIn(kIsAFolderNotAFile, {{"path", path}});
        case TargetProblem::NotRegular:
            // `type` is the kind of thing found at the path, which this message names to the user.
            return FillIn(kReplacesOnlyARegularFile,
                          {{"path", path}, {"kind", KindOfFile(check.type)}});
        case TargetProblem::NoSuchFolder:
            return FillIn(kNoSuchFolder, {{"path", path}, {"folder", folder}});
        case TargetProblem::NotAFolder:
            return FillIn(kIsNotAFolder, {{"path", path}, {"folder", folder}});
        case TargetProblem::NoPermission:
            return FillIn(kNoPermissionIn, {{"path", path}, {"folder", folder}});
        case TargetProblem::ReadOnly:
            return FillIn(kReadOnlyFolder, {{"path", path}, {"folder", folder}});
        // Leaves the switch for the general message below, which explains the failure with the
        // system's text for the saved error number. A new enumerator without a case would end up
        // there too.
        case TargetProblem::Failed:
            break;
    }
    return FillIn(kBackupNotWritable, {{"path", path}, {"reason", std::strerror(check.error)}});
}

std::unique_ptr<PendingFile> PrepareBackupFile(Reporter& reporter, const Options& options,
                                               const std::string& path, int& exitCode) {
    TargetCheck check;
    // `check` is read only when no file comes back, to explain why.
    auto file = PendingFile::Create(path, options.force, check);
    if (!file) {
        // Written only on refusal; on success the caller's value stays as it was, so the returned
        // pointer is what tells the two apart.
        exitCode = Result(reporter, options, "file_refused", kExitFileRefused,
                          TargetProblemText(path, check));
    }
    return file;
}

std::optional<int> CheckBackupFolder(Reporter& reporter, const Options& options) {
    std::error_code code;
    // The overload with an error code does not throw when the path can't be examined. status()
    // follows symbolic links, so a link to a folder is accepted as a folder.
    const auto type = std::filesystem::status(options.backupPath, code).type();
    if (type == std::filesystem::file_type::directory) {
        return std::nullopt;
    }
    // Only a path that does not exist gets the "not found" text. Everything else that is no
    // directory, including a path whose status could not be read, is reported as not a folder.
    const std::string_view text =
        type == std::filesystem::file_type::not_found ? kFolderNotFound : kNotAFolder;
    return Result(reporter, options, "file_refused", kExitFileRefused,
                  FillIn(text, {{"path", options.backupPath}}));
}

}  // namespace korvo::cli
