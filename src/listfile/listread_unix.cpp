/*
 * Opens a path and keeps the descriptor only when fstat shows a regular file. Every other outcome
 * leaves fd at -1 with a reason in why_. Stamp and Read use fd unchecked, so IsOpen has to be true
 * before them.
 */
#include "listread_p.h"

#include "replacefile_p.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct OpenListFile::Impl {
    int fd = -1;
};

OpenListFile::OpenListFile(const QString &path)
    : d(std::make_unique<Impl>())
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, since making the text may change errno before the tests below.
        const int error = errno;
        why_ = SystemErrorText(error);
        // only these say that there is no file
        mayBeThere_ = error != ENOENT && error != ENOTDIR;
        return;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        why_ = SystemErrorText(errno);
    else if (!S_ISREG(st.st_mode)) // it was swapped since the look before
        why_ = S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR) : QString::fromUtf16(TemporaryFiles::kNotRegular);
    else {
        d->fd = fd;
        return;
    }
    ::close(fd);
}

OpenListFile::~OpenListFile()
{
    if (d->fd >= 0)
        ::close(d->fd);
}

bool OpenListFile::IsOpen() const
{
    return d->fd >= 0;
}

FileStamp OpenListFile::Stamp() const
{
    return StampOfDescriptor(d->fd);
}

qint64 OpenListFile::Read(char *data, qint64 size, QString *why)
{
    // A signal before any byte arrives gives EINTR and repeats the call; 0 is the end of the file.
    for (;;) {
        const ssize_t n = ::read(d->fd, data, std::size_t(size));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            *why = SystemErrorText(errno);
            return -1;
        }
    }
}
