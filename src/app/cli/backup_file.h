// The backup's file: checked before any board is read (its temporary file created beside it),
// and why it cannot be written, in words.
#pragma once

#include <memory>
#include <string>

#include "app/cli/invocation.h"
#include "app/cli/user_files.h"

namespace korvo::cli {

// Why a file cannot be written at `path`, as a whole message naming it.
std::string TargetProblemText(const std::string& path, const TargetCheck& check);

// Creates the backup's temporary file beside `path` before any adapter is opened: nullptr after
// a result, whose exit code is in `exitCode`.
std::unique_ptr<PendingFile> PrepareBackupFile(Reporter& reporter, const Options& options,
                                               const std::string& path, int& exitCode);

// With --all, FILE names the folder for the boards' files: the exit code when it is none.
std::optional<int> CheckBackupFolder(Reporter& reporter, const Options& options);

}  // namespace korvo::cli
