#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

// What a file on the disk was when it was looked at: a file put in its place, or one written
// over, has another stamp, unless its times were put back and the file system keeps no
// change time or counts time too coarsely to tell (the reader of a stamp decides when it
// can trust it). Links are followed.
struct FileStamp {
    bool exists = false; // a regular file is there
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds, on the clock of StampClock
    // The status-change time, which no program can set: any write, and a change of mode,
    // owner or attributes, moves it on. 0 where the file system keeps none.
    qint64 changed = 0;

    bool operator==(const FileStamp &) const = default;
};

// The stamp of what is at path now; one that does not exist where no regular file is there
// (or none can be seen).
[[nodiscard]] FileStamp StampOf(const QString &path);
// The time now, in nanoseconds counted as a stamp's times are.
[[nodiscard]] qint64 StampClock();
// Waits for ms milliseconds, however many signals come meanwhile.
void PauseFor(int ms);
#ifndef Q_OS_WIN
// The stamp of an open file.
[[nodiscard]] FileStamp StampOfDescriptor(int fd);
#endif

// Writes a file anew without ever leaving a damaged one in its place: the bytes go to a
// new file beside it, which replaces the old one only once it is whole, carries the old
// one's owner, group, mode and extended attributes (its ACL exactly, none inherited from
// the folder), is synced to the disk and closed without error. After the rename the
// directory is synced, so that the new file is the one on the disk once Commit has returned.
// A symbolic link stays a link: the file it leads to is written, even one not there yet.
//
// The new file has no name while it is written where the file system allows it
// (O_TMPFILE); elsewhere it is hidden under a tagged name no one types,
// ".<name>.films-new-XXXXXXXX". Such a file is removed at the next save only when it is
// provably the leftover of a killed save: a regular file of this user that no running save
// holds.
class FileReplacer
{
public:
    enum class Failure {
        None,
        Create,     // the new file could not be made or put in place: the OS's reason
        Write,      // a write, the sync or the close failed: "Stream write error"
        Attributes, // the old file's owner, group, mode or attributes cannot be kept
        Changed,    // the file to replace is not the one ReplaceOnlyIf named: it stays
    };

    explicit FileReplacer(const QString &path);
    ~FileReplacer(); // a file not committed is removed
    FileReplacer(const FileReplacer &) = delete;
    FileReplacer &operator=(const FileReplacer &) = delete;

    // Instead of replacing path, Commit names the new file with the first of nameAt(1),
    // nameAt(2), ... (file names in the folder path's file is in) that no file has, without
    // ever replacing one; it is no more readable than path's file. Call before Open.
    void TakeFirstFreeName(std::function<QString(int)> nameAt);

    // Commit replaces only the file that old is the stamp of: the same file with the same
    // size and modification time, or none, for a stamp that does not exist. Any other
    // stays as it is and Commit fails with Changed. The moment between that look and the
    // replace is closed where the file system can exchange two names: the new file is
    // swapped with the old one, and what came out is looked at (and put back if it is not
    // old). Elsewhere the old file is looked at just before the rename. Call before Commit.
    void ReplaceOnlyIf(const FileStamp &old);

    // Each returns false once anything failed; Result says what.
    bool Open();
    bool Write(QByteArrayView bytes); // all of it, or false
    bool Commit();

    [[nodiscard]] Failure Result() const { return failure_; }
    // The OS's text for the failing call's error, or, for Attributes, what could not
    // be kept and why.
    [[nodiscard]] const QString &Why() const { return why_; }
    // Once committed: where the file went, and its stamp there.
    [[nodiscard]] const QString &Written() const { return written_; }
    [[nodiscard]] const FileStamp &Stamp() const { return stamp_; }

    // Whether path is something other than a regular file (a directory, FIFO, socket
    // or device); a missing file is not. reason gets the text to show for it.
    [[nodiscard]] static bool IsSpecial(const QString &path, QString *reason);

private:
    bool Fail(Failure failure, const QString &why);

    struct Impl;
    std::unique_ptr<Impl> d;
    std::function<QString(int)> nameAt_; // set: a new file under a free name
    Failure failure_ = Failure::None;
    QString why_;
    QString written_;
    FileStamp stamp_;
};

// The operating system's own text for an error number (strerror, or FormatMessage for a
// Windows error code).
[[nodiscard]] QString SystemErrorText(int error);
