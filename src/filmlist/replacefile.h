#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

// Writes a file anew without ever leaving a damaged one in its place: the bytes go to a
// new file beside it, which replaces the old one only once it is whole, synced to the
// disk and closed without error, and carries the old one's owner, group, mode and
// extended attributes (ACLs included). After the rename the directory is synced, so that
// the new file is the one on the disk once Commit has returned.
//
// The new file has no name while it is written where the file system allows it
// (O_TMPFILE); elsewhere it is "<name>.XXXXXX", six ASCII letters, and such files that
// no running save holds are removed at the next save, since they can only be the
// leftovers of a save that was killed.
class FileReplacer
{
public:
    enum class Failure {
        None,
        Create,     // the new file could not be made or put in place: the OS's reason
        Write,      // a write, the sync or the close failed: "Stream write error"
        Attributes, // the old file's owner, group, mode or attributes cannot be kept
    };

    explicit FileReplacer(const QString &path);
    ~FileReplacer(); // a file not committed is removed
    FileReplacer(const FileReplacer &) = delete;
    FileReplacer &operator=(const FileReplacer &) = delete;

    // Each returns false once anything failed; Result says what.
    bool Open();
    bool Write(QByteArrayView bytes); // all of it, or false
    bool Commit();

    [[nodiscard]] Failure Result() const { return failure_; }
    // The OS's text for the failing call's error, or, for Attributes, what could not
    // be kept and why.
    [[nodiscard]] const QString &Why() const { return why_; }

    // Whether path is something other than a regular file (a directory, FIFO, socket
    // or device); a missing file is not. reason gets the text to show for it.
    [[nodiscard]] static bool IsSpecial(const QString &path, QString *reason);

private:
    bool Fail(Failure failure, const QString &why);

    struct Impl;
    std::unique_ptr<Impl> d;
    Failure failure_ = Failure::None;
    QString why_;
};

// The operating system's own text for an error number (strerror, or FormatMessage for a
// Windows error code).
[[nodiscard]] QString SystemErrorText(int error);
