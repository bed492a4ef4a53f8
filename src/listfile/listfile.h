#pragma once

#include "merge.h"
#include "replacefile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

class FilmList;

// What a list file was when a session last read or wrote it.
struct SeenFile {
    FileStamp stamp;     // one that does not exist when nothing was there
    PendingBase base;    // its films with their marks: empty when nothing was read
    qint64 lookedAt = 0; // when the stamp was taken (StampClock)
};

// Whether a file whose stamp is still the one seen is surely the file seen. Where the file
// system keeps no change time, or its times come in whole seconds (FAT's in two), a quick
// edit of the same size whose times were put back leaves the stamp as it was; and so does
// one in the same tick of the file system's clock as the change before the look. Then only
// the bytes can tell.
[[nodiscard]] bool StampTells(const SeenFile &seen);

// list.txt: Windows-1251 text, written with every line ending in CR LF (read with any line
// end, and from UTF-8 behind a byte-order mark). The first line is the check mask, one "1"
// or "0" per entry line that follows: the k-th mark is the k-th entry line's of the file,
// and goes with that line to its sorted place.

// What went wrong with a list file, for the window to word: nothing, or the kind, the
// file it concerns and the system's own text for the reason.
struct FileError {
    enum class Kind {
        None,
        CannotOpen,   // reading: why is the system's reason
        CannotCreate, // writing: the new file could not be made or put in place
        WriteFailed,  // a write, the sync or the close failed
        NoLines,      // the text held no line at all, not even the check mask
    };
    Kind kind = Kind::None;
    QString path;
    QString why;

    [[nodiscard]] bool Failed() const { return kind != Kind::None; }
    bool operator==(const FileError &) const = default;
};

// Why the file at the list's place stays as it is, and the session's list goes beside it.
struct KeepReason {
    enum class Kind {
        None,              // it may be replaced
        NotRead,           // it could not be read at start
        ReadFailed,        // reading it failed part-way, at offset
        CutByNul,          // a NUL byte at offset, on line, ends its text
        LostCharacters,    // UTF-8 text with characters that Windows-1251 cannot hold
        CutAndLost,        // both of the above
        Changed,           // it changed on the disk since it was read, and cannot be merged
        NotReadAgain,      // it could not be read again to see whether it changed
        WriteFailed,       // on the way out: writing it failed, for why
        AttributesNotKept, // saving could not keep what why names
        CannotReplace,     // on the way out: it cannot be replaced, for why
    };
    Kind kind = Kind::None;
    qint64 offset = -1;
    qsizetype line = 0;
    QString why;

    [[nodiscard]] bool Keeps() const { return kind != Kind::None; }
    // Whether a NUL byte cut the text short, or it held characters the code page lacks.
    [[nodiscard]] bool Cut() const { return kind == Kind::CutByNul || kind == Kind::CutAndLost; }
    [[nodiscard]] bool Lost() const { return kind == Kind::LostCharacters || kind == Kind::CutAndLost; }
    bool operator==(const KeepReason &) const = default;
};

// Whether the program may go on after a save: only then is what it wrote looked at again.
enum class AfterSave {
    Ends,   // the program ends once the list is written: nothing need write it again
    GoesOn, // the program may go on and change the list after it
};

// What loading found: an error for the box, and why the file must stay as it is at close.
struct LoadReport {
    FileError error;
    KeepReason keep;

    bool operator==(const LoadReport &) const = default;
};

// Loading leaves the list as it was when the file cannot be read at all; only a regular
// file is read, so a FIFO or a device in the list's place cannot hang the program.
[[nodiscard]] LoadReport LoadFilmList(FilmList &list, const QString &path);
// Saving never destroys the old file: it is replaced only when the new one is whole and
// on the disk, with the old one's owner, group, mode and extended attributes.
[[nodiscard]] FileError SaveFilmList(const FilmList &list, const QString &path);

// The same rules on bytes in memory.
[[nodiscard]] LoadReport LoadFilmListFromBytes(FilmList &list, QByteArrayView bytes);
[[nodiscard]] QByteArray FilmListBytes(const FilmList &list);

// The list file of one run of the program. It remembers what loading found, so that a
// file that was there but could not be read is never replaced by what the session holds
// (it may be a whole list behind a passing fault); nor is one whose text a NUL byte cut
// short (what follows it may be films), one in UTF-8 with characters that Windows-1251
// cannot hold, one that changed on the disk since it was read (a backup copied in,
// another window's save, a rewrite in place whose times were put back), or one whose
// owner, group or attributes saving could not keep.
// In each case the session's list is written beside it instead, under a name of its own,
// and what Save returns says where.
class ListFile
{
public:
    explicit ListFile(QString path);

    [[nodiscard]] const QString &Path() const { return path_; }

    [[nodiscard]] LoadReport Load(FilmList &list);

    enum class Road {
        Close, // the window closes: a list that cannot be written stays open to try again,
               // one written ends the program
        End,   // the program ends whatever happens: a list that cannot be replaced is
               // written beside it (or the session goes on, its end cancelled)
    };
    // Nothing to tell when error, keep and besideError are all empty.
    struct Saved {
        bool done = false;     // the window may go: the list is in the list file, or beside it with the user told
        FileError error;       // why the list file could not be written
        KeepReason keep;       // why the list file was left as it is
        FileError besideError; // why the session could not be written beside it either
        QString beside;        // where the session went instead
        FileError homeError;   // and why not to the user's home folder, where that was tried

        // The list file could not be written, yet the window may go: it holds this
        // session's list already.
        [[nodiscard]] bool HeldAlready() const { return done && error.Failed() && beside.isEmpty(); }
        // The file had changed, and the list was merged with what it held: the caller's list
        // is to become merged.lines, since the file's base is now what it was merged with.
        std::optional<MergeResult> merged{};

        Saved With(std::optional<MergeResult> result) &&
        {
            merged = std::move(result);
            return std::move(*this);
        }
    };
    // A close that cannot write the list file writes the session beside it (or in the home
    // folder) and says where, and the window stays; a later close that fails again while the
    // list is still what went beside, and that file is still there as written, is done, and
    // so is the road out of the program, which then names that file.
    // A file changed since the base is merged with the list first (see merge.h), and the
    // merge is written; another program's write that comes between the look and the
    // replace is merged in the same way, a few times, before the session goes beside it.
    // A file that cannot be merged (one that reading would keep as it is) stays, and the
    // session goes beside it.
    [[nodiscard]] Saved Save(const FilmList &list, Road road = Road::Close, AfterSave after = AfterSave::GoesOn);

    // What the file holds now, read as loading reads it: its films where they can be
    // merged with the list.
    struct Look {
        enum class Kind {
            Same,        // what was read or written last, by its stamp or its films
            Changed,     // other films: lines and seen
            Gone,        // no file there
            Unsettled,   // empty, holding no line, or changing while it was read
            Unmergeable, // one that reading keeps as it is: why
        };
        Kind kind = Kind::Same;
        PackedLines lines;
        SeenFile seen;
        KeepReason why;
    };
    [[nodiscard]] Look LookAgain() const;
    // The films as this session last read or wrote them.
    [[nodiscard]] const ListBase &Base() const { return seen_.base.Get(); }
    // Takes what a look found changed as the new base, the list having been merged with it.
    void TakeAsBase(const Look &look) { seen_ = look.seen; }

private:
    // What a close is writing: the list, merged with each change another program made.
    struct Writing {
        PackedLines lines;
        bool inOrder = true;
        std::optional<MergeResult> merged{};
    };
    // One look at the file and one write: what the close did, or nothing where it must look
    // again (another writer came between, or the file was not settled).
    [[nodiscard]] std::optional<Saved> LookAndWrite(Writing &writing, Road road, AfterSave after, bool lastLook);
    void MergeIn(Writing &writing, const Look &theirs);
    [[nodiscard]] Saved FailedClose(const PackedLines &lines, bool inOrder, const FileError &error);
    [[nodiscard]] Saved WriteBeside(const PackedLines &lines, bool inOrder, KeepReason reason, FileError listError);
    // Whether what a failed close wrote beside the list is still there as written and
    // holds the list of this digest.
    [[nodiscard]] bool BesideHolds(quint64 digest) const;

    QString path_;
    KeepReason keep_; // why the file at path_ must stay as it is
    SeenFile seen_;   // what loading read or saving wrote, or that there was nothing

    // What a failed close wrote beside the list: where, and what it is there (its stamp,
    // and the fingerprint of the list it holds). Empty path: nothing.
    struct WrittenBeside {
        QString path;
        SeenFile seen;
    };
    WrittenBeside beside_;
};
