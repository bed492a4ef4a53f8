/*
 * Turns the reports about the list's file and its one-window guard into the English sentences
 * shown to the user. Nothing is stored here: a report goes in, a string comes out, and an empty
 * string means there is nothing to tell. Error is the base that Loaded, Saved and part of
 * GuardReason build on, while Reason gives a clause that Loaded and Saved set into a longer
 * sentence. Paths stay as the reports hold them until they are put into a text.
 */
#include "messages.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// For display only: on Windows C:/films/list.txt becomes C:\films\list.txt, elsewhere the path is
// unchanged.
QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Expects one of the three text kinds that Reason passes on: anything that is not a cut is taken
// for lost characters, without asking Lost(). With both, the two clauses are joined by "; ".
QString TextReason(const KeepReason &reason)
{
    const QString cut = u"it is damaged at offset %1 (line %2): a NUL byte ends its text there, "
                        u"and nothing after it was read"_s.arg(reason.offset)
                            .arg(reason.line);
    const QString lost = u"it is UTF-8 text with characters that Windows-1251 cannot hold, shown as \"?\""_s;
    if (!reason.Cut())
        return lost;
    return reason.Lost() ? cut + u"; "_s + lost : cut;
}

QString GuardReason(const GuardFailure &failure)
{
    using Kind = GuardFailure::Kind;
    const QString path = Native(failure.path);
    switch (failure.kind) {
    case Kind::None:
        return {};
    case Kind::MakeFolder:
        // The two-argument arg fills both places in one pass, so a folder named "a%2b" is shown as
        // it is; chained calls would put the reason into its name.
        return u"Cannot create folder \"%1\". %2"_s.arg(path, failure.why);
    case Kind::OpenFolder:
        return u"Cannot open folder \"%1\". %2"_s.arg(path, failure.why);
    case Kind::FolderNotOwn:
        return u"The folder \"%1\" is not the user's own"_s.arg(path);
    case Kind::NoCacheFolder:
        return u"Cannot find the user's cache folder"_s;
    case Kind::OpenLock:
        // Takes failure.path and not the local path, since Error converts the separators itself.
        return Messages::Error({FileError::Kind::CannotOpen, failure.path, failure.why});
    case Kind::LockNotOwn:
        return u"\"%1\" is not a file of the user's own"_s.arg(path);
    case Kind::TakeLock:
        return u"Cannot lock file \"%1\". %2"_s.arg(path, failure.why);
    case Kind::MakeLock:
        return Messages::Error({FileError::Kind::CannotCreate, failure.path, failure.why});
    case Kind::UnknownUser:
        return u"Cannot learn which user runs the program. %1"_s.arg(failure.why);
    case Kind::NameTaken:
        return u"Another program has the name \"%1\". %2"_s.arg(path, failure.why);
    case Kind::System:
        return failure.why;
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // when a new kind has no case.
    return {};
}

} // namespace

QString Messages::Error(const FileError &error)
{
    switch (error.kind) {
    case FileError::Kind::None:
        return {};
    case FileError::Kind::CannotOpen:
        return u"Cannot open file \"%1\". %2"_s.arg(Native(error.path), error.why);
    case FileError::Kind::CannotCreate:
        return u"Cannot create file \"%1\". %2"_s.arg(Native(error.path), error.why);
    // An empty reason drops the ". " as well, so the text does not end in a dangling separator.
    case FileError::Kind::WriteFailed:
        // the words of the error first, then which file and the system's reason
        return error.why.isEmpty() ? u"Stream write error in file \"%1\""_s.arg(Native(error.path))
                                   : u"Stream write error in file \"%1\". %2"_s.arg(Native(error.path), error.why);
    case FileError::Kind::NoLines:
        return u"List index out of bounds (0)"_s;
    }
    return {};
}

// Each text is a clause in lower case without a closing full stop, because Loaded and Saved put it
// after "left as it is: " and go on with a full stop of their own.
QString Messages::Reason(const KeepReason &reason)
{
    using Kind = KeepReason::Kind;
    switch (reason.kind) {
    case Kind::None:
        return {};
    case Kind::NotRead:
        return u"it could not be read at start"_s;
    case Kind::ReadFailed:
        // The offset goes in first: it brings only digits, so a percent sign in the system's
        // reason cannot be taken for a place still to fill.
        return u"reading it failed at offset %1: %2"_s.arg(reason.offset).arg(reason.why);
    case Kind::CutByNul:
    case Kind::LostCharacters:
    case Kind::CutAndLost:
        return TextReason(reason);
    case Kind::Changed:
        return u"it changed on the disk since it was read"_s;
    case Kind::NotReadAgain:
        return u"it could not be read again to see whether it changed since it was read"_s;
    case Kind::WriteFailed:
        return u"writing it failed: "_s + reason.why;
    case Kind::AttributesNotKept:
        return u"saving could not keep its "_s + reason.why;
    case Kind::CannotReplace:
        return u"it cannot be replaced: "_s + reason.why;
    }
    return {};
}

// A failed load outranks a file that is to be kept: with both set, only the error is told.
QString Messages::Loaded(const QString &listPath, const LoadReport &report)
{
    if (report.error.Failed())
        return Error(report.error);
    if (!report.keep.Keeps())
        return {};
    return u"The list file \"%1\" will be left as it is: %2. This session's list will be saved beside it."_s.arg(
        Native(listPath), Reason(report.keep));
}

QString Messages::Place(const ListPlace &place)
{
    switch (place.unknown) {
    case ListPlace::Unknown::None:
        return {};
    case ListPlace::Unknown::ProgramDirectory:
        return u"Cannot find the directory of the program, where list.txt is kept. %1"_s.arg(
            place.why.isEmpty() ? u"The system does not tell where the program is."_s : place.why);
    case ListPlace::Unknown::DataFolder:
        return u"Cannot find the folder for the user's data, where list.txt is kept."_s;
    }
    return {};
}

QString Messages::Saved(const QString &listPath, const ListFile::Saved &saved)
{
    const QString error = Error(saved.error);
    QString besideError = Error(saved.besideError);
    // Joined to the text for the place beside the list, and seen only where besideError itself
    // failed.
    if (saved.homeError.Failed())
        besideError += u". Nor in the home folder: "_s + Error(saved.homeError);
    // Asked before the plain outcomes, as here a save beside the list is the expected result even
    // when error is empty.
    if (saved.keep.Keeps()) {
        if (saved.besideError.Failed())
            return error.isEmpty()
                       ? besideError
                       : error + u". This session's list could not be saved beside it either: "_s + besideError;
        return u"The list file \"%1\" was left as it is: %2. This session's list was saved to \"%3\"."_s.arg(
            Native(listPath), Reason(saved.keep), Native(saved.beside));
    }
    // Comes before the beside results: when the file already holds the list, a failed copy beside
    // it is no loss to report.
    if (saved.HeldAlready())
        return error + u". The list file holds this session's list already."_s;
    if (saved.besideError.Failed())
        return error + u". This session's list could not be saved beside it either: "_s + besideError;
    if (!saved.beside.isEmpty())
        return u"%1. This session's list was saved to \"%2\"."_s.arg(error, Native(saved.beside));
    // Neither kept nor saved elsewhere: the bare error, which is empty after a save that went
    // well.
    return error;
}

QString Messages::Guard(const GuardProblem &problem)
{
    switch (problem.kind) {
    case GuardProblem::Kind::None:
        return {};
    case GuardProblem::Kind::NoLock:
        return u"No lock keeps a second window of the program from opening the list \"%1\". %2"_s.arg(
            Native(problem.list), GuardReason(problem.failure));
    case GuardProblem::Kind::NotReachable:
        return u"A second start of the program on the list \"%1\" cannot bring this window to the front. %2"_s.arg(
            Native(problem.list), GuardReason(problem.failure));
    }
    return {};
}

QString Messages::NoAnswer(const QString &listPath)
{
    return u"The list \"%1\" is open in another window of the program, which does not answer."_s.arg(Native(listPath));
}
