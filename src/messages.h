#pragma once

#include "listfile.h"
#include "listplace.h"
#include "onewindow.h"

#include <QString>

// The words the error boxes show for what the list's file reports.
namespace Messages {

// "Cannot open file ...", "Stream write error" and the like; empty for no error.
[[nodiscard]] QString Error(const FileError &error);
// Why the file at the list's place stays as it is, as the boxes say it after "left as it is: ".
[[nodiscard]] QString Reason(const KeepReason &reason);
// What the start tells of loading the list at listPath; empty when all went well.
[[nodiscard]] QString Loaded(const QString &listPath, const LoadReport &report);
// What a close tells of saving the list at listPath; empty when there is nothing to tell.
[[nodiscard]] QString Saved(const QString &listPath, const ListFile::Saved &saved);

// Why the list's place cannot be known.
[[nodiscard]] QString Place(const ListPlace &place);

// Why one window per list is not guarded, or cannot be reached; empty when all is well.
[[nodiscard]] QString Guard(const GuardProblem &problem);
// Another start holds the list at listPath and does not answer.
[[nodiscard]] QString NoAnswer(const QString &listPath);

} // namespace Messages
