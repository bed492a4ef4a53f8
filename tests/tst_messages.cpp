/*
 * Pins down the exact wording that the Messages functions return, by comparing it with literal
 * texts. The errors, keep reasons and reports are filled in by hand, so no file is opened and the
 * paths serve as text alone. Each check is a pair of slots: the one ending in _data fills a table,
 * and Qt Test then runs its partner once per row, where QFETCH picks the values by column name.
 * Renaming a column or a slot therefore means renaming its counterpart too. A report with nothing
 * to tell is expected to give an empty string.
 */
#include "messages.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Written with forward slashes; expected texts pass it through Shown() before quoting it.
const QString kList = u"/films/list.txt"_s;
const QString kBeside = u"/films/list-unsaved.txt"_s;

// Builds a reason that has no place in the file, for kinds whose text names neither an offset nor
// a line. Kinds that do name a place are written out in full in the rows below.
KeepReason Keep(KeepReason::Kind kind, const QString &why = {})
{
    // The order is kind, offset, line, why. The -1 and 0 fill the two position fields and must not
    // turn up in any text expected from such a reason.
    return {kind, -1, 0, why};
}

// Messages are expected to show paths with the platform's own separators, so the expected texts
// convert them the same way. On Windows /films/list.txt becomes \films\list.txt; on Linux it is
// unchanged.
QString Shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// The words of every error box about the list's file, from what the file reports.
class TestMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errors_data()
    {
        // Columns have to be added before the first row, and each row streams its values in column
        // order with exactly these types.
        QTest::addColumn<FileError>("error");
        QTest::addColumn<QString>("text");
        // QCOMPARE treats a null and an empty QString as equal, so this row asks for no text,
        // whichever of the two comes back.
        QTest::newRow("none") << FileError() << QString();
        QTest::newRow("open") << FileError{FileError::Kind::CannotOpen, kList, u"Permission denied"_s}
                              << u"Cannot open file \""_s + Shown(kList) + u"\". Permission denied"_s;
        QTest::newRow("create") << FileError{FileError::Kind::CannotCreate, kList, u"Read-only file system"_s}
                                << u"Cannot create file \""_s + Shown(kList) + u"\". Read-only file system"_s;
        QTest::newRow("write") << FileError{FileError::Kind::WriteFailed, kList, u"No space left on device"_s}
                               << u"Stream write error in file \""_s + Shown(kList) + u"\". No space left on device"_s;
        // With no reason given, the text stops at the closing quote: the ". " that joins path and
        // reason in the row above must go as well.
        QTest::newRow("write, no reason") << FileError{FileError::Kind::WriteFailed, kList, {}}
                                          << u"Stream write error in file \""_s + Shown(kList) + u"\""_s;
        // This kind carries neither path nor reason; its text is complete without them.
        QTest::newRow("no lines") << FileError{FileError::Kind::NoLines, {}, {}} << u"List index out of bounds (0)"_s;
    }
    void errors()
    {
        // The type named here must be the one given to addColumn, or Qt Test stops with a type
        // mismatch.
        QFETCH(FileError, error);
        QFETCH(QString, text);
        QCOMPARE(Messages::Error(error), text);
    }

    void reasons_data()
    {
        using Kind = KeepReason::Kind;
        // Shared with the "cut and lost" row, so both expect the same words. The numbers come from
        // the reason's second and third fields: 37 is the offset, 3 the line.
        const QString cut = u"it is damaged at offset 37 (line 3): a NUL byte ends its text there, and nothing after "
                            u"it was read"_s;
        const QString lost = u"it is UTF-8 text with characters that Windows-1251 cannot hold, shown as \"?\""_s;
        QTest::addColumn<KeepReason>("reason");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << KeepReason() << QString();
        QTest::newRow("not read") << Keep(Kind::NotRead) << u"it could not be read at start"_s;
        // The offset is shown but the line is not: 1048576 appears in the text, the 0 after it
        // does not.
        QTest::newRow("read failed") << KeepReason{Kind::ReadFailed, 1048576, 0, u"Input/output error"_s}
                                     << u"reading it failed at offset 1048576: Input/output error"_s;
        QTest::newRow("cut") << KeepReason{Kind::CutByNul, 37, 3, {}} << cut;
        QTest::newRow("lost") << Keep(Kind::LostCharacters) << lost;
        // Two faults in one kind: the cut comes first, then the lost characters, joined by "; ".
        QTest::newRow("cut and lost") << KeepReason{Kind::CutAndLost, 37, 3, {}} << cut + u"; "_s + lost;
        QTest::newRow("changed") << Keep(Kind::Changed) << u"it changed on the disk since it was read"_s;
        QTest::newRow("not read again") << Keep(Kind::NotReadAgain)
                                        << u"it could not be read again to see whether it changed since it was read"_s;
        QTest::newRow("write failed") << Keep(Kind::WriteFailed, u"Disk quota exceeded"_s)
                                      << u"writing it failed: Disk quota exceeded"_s;
        // Here the why does more than follow a colon: it completes the sentence after "could not
        // keep its", so it has to begin with what was lost and bring its own colon before the
        // system's reason.
        QTest::newRow("attributes") << Keep(Kind::AttributesNotKept,
                                            u"owner 4242, group 4343: Operation not permitted"_s)
                                    << u"saving could not keep its owner 4242, group 4343: Operation not permitted"_s;
        QTest::newRow("cannot replace") << Keep(Kind::CannotReplace, u"Permission denied"_s)
                                        << u"it cannot be replaced: Permission denied"_s;
    }
    void reasons()
    {
        QFETCH(KeepReason, reason);
        QFETCH(QString, text);
        QCOMPARE(Messages::Reason(reason), text);
    }

    // At start: the error, or that the file will stay as it is and why; nothing when all is well.
    void loaded_data()
    {
        QTest::addColumn<LoadReport>("report");
        QTest::addColumn<QString>("text");
        QTest::newRow("well") << LoadReport() << QString();
        const FileError open{FileError::Kind::CannotOpen, kList, u"Is a directory"_s};
        // Both parts of the report are set, yet the error alone is expected; the words for NotRead
        // must not be added to it.
        QTest::newRow("cannot open, not read") << LoadReport{open, Keep(KeepReason::Kind::NotRead)}
                                               << u"Cannot open file \""_s + Shown(kList) + u"\". Is a directory"_s;
        // The reason is set into the middle of a sentence, between "left as it is: " and the full
        // stop. That is why the reasons start in lower case and end without a stop.
        QTest::newRow("kept") << LoadReport{{}, Keep(KeepReason::Kind::LostCharacters)}
                              << u"The list file \""_s + Shown(kList)
                                     + u"\" will be left as it is: it is UTF-8 text with characters that Windows-1251 "
                                       u"cannot hold, shown as \"?\". This session's list will be saved beside it."_s;
    }
    void loaded()
    {
        QFETCH(LoadReport, report);
        QFETCH(QString, text);
        // The list's path is passed separately because a report without an error, as in the "kept"
        // row, holds no path to quote.
        QCOMPARE(Messages::Loaded(kList, report), text);
    }

    // At close: where the session went, and why the list file could not take it.
    void saved_data()
    {
        // The six values of a row are, in order: a flag, the error on the list file, the reason it
        // was kept, the error on the file beside it, the path the session was saved to, and the
        // error in the home folder.
        QTest::addColumn<ListFile::Saved>("saved");
        QTest::addColumn<QString>("text");
        const FileError write{FileError::Kind::WriteFailed, kList, u"No space left on device"_s};
        const FileError create{FileError::Kind::CannotCreate, kBeside, u"Read-only file system"_s};
        const QString cannotCreate = u"Cannot create file \""_s + Shown(kBeside) + u"\". Read-only file system"_s;
        const QString writeError = u"Stream write error in file \""_s + Shown(kList) + u"\". No space left on device"_s;
        const QString home = u"/home/u/list-unsaved.txt"_s;
        const FileError homeFull{FileError::Kind::WriteFailed, home, u"No space left on device"_s};
        // Starts with ". " because it is appended to cannotCreate, which ends without a full stop.
        const QString notHome = u". Nor in the home folder: Stream write error in file \""_s + Shown(home)
                                + u"\". No space left on device"_s;
        const KeepReason changed = Keep(KeepReason::Kind::Changed);
        const QString left = u"The list file \""_s + Shown(kList) + u"\" was left as it is: "_s;
        QTest::newRow("saved") << ListFile::Saved{true, {}, {}, {}, {}, {}} << QString();
        QTest::newRow("kept, the session beside")
            << ListFile::Saved{true, {}, changed, {}, kBeside, {}}
            << left + u"it changed on the disk since it was read. This session's list was saved to \""_s
                   + Shown(kBeside) + u"\"."_s;
        // Once nothing could be written beside the list, the reason for keeping it drops out: the
        // creation error is the whole text.
        QTest::newRow("kept, nothing beside") << ListFile::Saved{false, {}, changed, create, {}, {}} << cannotCreate;
        QTest::newRow("kept, nowhere beside nor at home")
            << ListFile::Saved{false, {}, changed, create, {}, homeFull} << cannotCreate + notHome;
        // The same cause arrives twice, in the error and in the keep reason, which reuses
        // write.why. The text must give it once, so it equals that of "failed close, nothing
        // beside", which has no keep reason.
        QTest::newRow("on the way out, nothing written")
            << ListFile::Saved{false, write, Keep(KeepReason::Kind::WriteFailed, write.why), create, {}, {}}
            << writeError + u". This session's list could not be saved beside it either: "_s + cannotCreate;
        QTest::newRow("on the way out, nowhere beside nor at home")
            << ListFile::Saved{false, write, Keep(KeepReason::Kind::WriteFailed, write.why), create, {}, homeFull}
            << writeError + u". This session's list could not be saved beside it either: "_s + cannotCreate + notHome;
        // The flag is false here although a path is set; the expected text still names that path
        // as the place the session went to.
        QTest::newRow("failed close, the session beside")
            << ListFile::Saved{false, write, {}, {}, kBeside, {}}
            << writeError + u". This session's list was saved to \""_s + Shown(kBeside) + u"\"."_s;
        QTest::newRow("failed close, nothing beside")
            << ListFile::Saved{false, write, {}, create, {}, {}}
            << writeError + u". This session's list could not be saved beside it either: "_s + cannotCreate;
        // An error together with a true flag and no second path: nothing had to be saved
        // elsewhere, so the text ends by saying that the file holds the session already.
        QTest::newRow("not written, and holding the session already")
            << ListFile::Saved{true, FileError{FileError::Kind::CannotCreate, kList, u"Permission denied"_s},
                               {},   {},
                               {},   {}}
            << u"Cannot create file \""_s + Shown(kList)
                   + u"\". Permission denied. The list file holds this session's list already."_s;
        // The longest chain: the failures on the list file, beside it and in the home folder are
        // told in that order, each with its own path and reason.
        QTest::newRow("failed close, nowhere beside nor at home")
            << ListFile::Saved{false, write, {}, create, {}, homeFull}
            << writeError + u". This session's list could not be saved beside it either: "_s + cannotCreate + notHome;
    }
    void saved()
    {
        QFETCH(ListFile::Saved, saved);
        QFETCH(QString, text);
        QCOMPARE(Messages::Saved(kList, saved), text);
    }

    // Why the list cannot be found: the system's reason, or that it gives none.
    void place_data()
    {
        QTest::addColumn<ListPlace>("place");
        QTest::addColumn<QString>("text");
        // Ends with a space because one more sentence follows it in both rows that use it.
        const QString start = u"Cannot find the directory of the program, where list.txt is kept. "_s;
        QTest::newRow("found") << ListPlace{kList, ListPlace::Unknown::None, {}} << QString();
        QTest::newRow("program, why") << ListPlace{{}, ListPlace::Unknown::ProgramDirectory, u"Permission denied"_s}
                                      << start + u"Permission denied"_s;
        // An empty why is replaced by a sentence saying that the system gives none, so the message
        // does not break off after the opening.
        QTest::newRow("program, no why") << ListPlace{{}, ListPlace::Unknown::ProgramDirectory, {}}
                                         << start + u"The system does not tell where the program is."_s;
        QTest::newRow("data folder") << ListPlace{{}, ListPlace::Unknown::DataFolder, {}}
                                     << u"Cannot find the folder for the user's data, where list.txt is kept."_s;
    }
    void place()
    {
        QFETCH(ListPlace, place);
        QFETCH(QString, text);
        QCOMPARE(Messages::Place(place), text);
    }

    // Why a second window of the list is not kept out, or a later start cannot reach this one.
    void guard_data()
    {
        using Kind = GuardFailure::Kind;
        QTest::addColumn<GuardProblem>("problem");
        QTest::addColumn<QString>("text");
        const QString lock = u"/run/user/1000/films/0a1b.lock"_s;
        // Quotes the list, while the failure that follows quotes its own path, of the lock or the
        // folder. The two paths sit in different structures and must not be swapped.
        const QString noLock
            = u"No lock keeps a second window of the program from opening the list \""_s + Shown(kList) + u"\". "_s;
        QTest::newRow("none") << GuardProblem() << QString();
        // A lock that cannot be opened is worded just like a list file that cannot be opened in
        // the errors table.
        QTest::newRow("cannot open the lock")
            << GuardProblem{GuardProblem::Kind::NoLock, kList, {Kind::OpenLock, lock, u"Permission denied"_s}}
            << noLock + u"Cannot open file \""_s + Shown(lock) + u"\". Permission denied"_s;
        QTest::newRow("folder of another user")
            << GuardProblem{GuardProblem::Kind::NoLock, kList, {Kind::FolderNotOwn, u"/run/user/1000"_s, {}}}
            << noLock + u"The folder \""_s + Shown(u"/run/user/1000"_s) + u"\" is not the user's own"_s;
        QTest::newRow("no cache folder") << GuardProblem{GuardProblem::Kind::NoLock,
                                                         kList,
                                                         {Kind::NoCacheFolder, {}, {}}}
                                         << noLock + u"Cannot find the user's cache folder"_s;
        // A System failure has no path, so its why stands alone as the last sentence, after a
        // different opening from the NoLock rows.
        QTest::newRow("no server") << GuardProblem{GuardProblem::Kind::NotReachable,
                                                   kList,
                                                   {Kind::System, {}, u"Address already in use"_s}}
                                   << u"A second start of the program on the list \""_s + Shown(kList)
                                          + u"\" cannot bring this window to the front. Address already in use"_s;
    }
    void guard()
    {
        QFETCH(GuardProblem, problem);
        QFETCH(QString, text);
        QCOMPARE(Messages::Guard(problem), text);
    }
};

// Supplies a main() with a QCoreApplication, so the test needs no display. The .moc include below
// is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
