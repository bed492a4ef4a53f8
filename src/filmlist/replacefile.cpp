#include "replacefile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif
#endif

using namespace Qt::StringLiterals;

namespace {

// Said where no call failed: the path holds something that is not a file of text.
constexpr char16_t kNotRegular[] = u"Not a regular file";

constexpr int kRandomLetters = 6;

// The part after "<name>." of a temporary file: six ASCII letters, as Qt's temporary files
// have them. Ours hold both an upper- and a lower-case letter after the first, which a
// word a user may put there ("backup", "Backup", "BACKUP") does not.
bool IsTemporarySuffix(QByteArrayView suffix)
{
    if (suffix.size() != kRandomLetters)
        return false;
    bool upper = false;
    bool lower = false;
    for (qsizetype i = 0; i < suffix.size(); ++i) {
        const char c = suffix[i];
        const bool isUpper = c >= 'A' && c <= 'Z';
        const bool isLower = c >= 'a' && c <= 'z';
        if (!isUpper && !isLower)
            return false;
        if (i > 0) {
            upper = upper || isUpper;
            lower = lower || isLower;
        }
    }
    return upper && lower;
}

QByteArray TemporarySuffix()
{
    QByteArray suffix;
    do {
        suffix.clear();
        for (int i = 0; i < kRandomLetters; ++i) {
            const quint32 r = QRandomGenerator::global()->bounded(52u);
            suffix += char(r < 26 ? 'a' + int(r) : 'A' + int(r - 26));
        }
    } while (!IsTemporarySuffix(suffix));
    return suffix;
}

} // namespace

#ifndef Q_OS_WIN

namespace {

QByteArray Encoded(const QString &path)
{
    return QFile::encodeName(path);
}

int RetryClose(int fd)
{
    // Linux frees the descriptor even when close fails, EINTR included: never retry
    return ::close(fd);
}

bool WriteAllBytes(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Removes "<name>.XXXXXX" files in the directory that no save holds: a save keeps its
// new file locked until the rename, so a file that can be locked is one whose save was
// killed. Only regular files are looked at, never through a link.
void RemoveLeftovers(int dirFd, const QByteArray &name)
{
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    const QByteArray prefix = name + '.';
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView entryName(entry->d_name);
        if (!entryName.startsWith(prefix) || !IsTemporarySuffix(entryName.sliced(prefix.size())))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

#ifdef Q_OS_LINUX
// Copies every extended attribute of the file at from (ACLs are the system.posix_acl_*
// ones) to fd; false with errno and the attribute's name when one cannot be set.
bool CopyAttributes(const QByteArray &from, int fd, QByteArray *failed)
{
    QByteArray names;
    for (;;) {
        const ssize_t size = ::listxattr(from.constData(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP; // a file system without them has none to keep
        names.resize(size);
        const ssize_t got = ::listxattr(from.constData(), names.data(), std::size_t(names.size()));
        if (got >= 0) {
            names.resize(got);
            break;
        }
        if (errno != ERANGE) // ERANGE: they grew between the two calls
            return false;
    }
    for (const QByteArray &attribute : names.split('\0')) {
        if (attribute.isEmpty())
            continue;
        QByteArray value;
        ssize_t got = -1;
        do {
            const ssize_t size = ::getxattr(from.constData(), attribute.constData(), nullptr, 0);
            if (size < 0)
                break;
            value.resize(size);
            got = ::getxattr(from.constData(), attribute.constData(), value.data(), std::size_t(value.size()));
        } while (got < 0 && errno == ERANGE);
        if (got < 0) {
            if (errno == ENODATA) // removed meanwhile
                continue;
            *failed = attribute;
            return false;
        }
        value.resize(got);
        if (::fsetxattr(fd, attribute.constData(), value.constData(), std::size_t(value.size()), 0) != 0) {
            // the system's own labels (SELinux and the like) only root may set; the new
            // file has the label the system gives it
            const bool systemLabel = attribute.startsWith("security.") || attribute.startsWith("trusted.");
            if (systemLabel && (errno == EPERM || errno == EACCES || errno == ENOTSUP))
                continue;
            *failed = attribute;
            return false;
        }
    }
    return true;
}
#endif

} // namespace

struct FileReplacer::Impl {
    QString path;
    QByteArray target; // where the file is: path with its links followed
    QByteArray name;   // target's last part
    int dirFd = -1;
    int fd = -1;
    int lockFd = -1;      // the same open file as fd, holding the lock until the rename
    QByteArray tempName;  // in the directory, once the new file has a name
    bool unnamed = false; // O_TMPFILE: no name until just before the rename
    bool hadOld = false;
    bool dirUnlisted = false; // dirFd only names the directory (O_PATH)
    struct stat old {};

    ~Impl()
    {
        if (fd >= 0)
            ::close(fd);
        if (!tempName.isEmpty())
            ::unlinkat(dirFd, tempName.constData(), 0);
        if (lockFd >= 0)
            ::close(lockFd);
        if (dirFd >= 0)
            ::close(dirFd);
    }
};

bool FileReplacer::IsSpecial(const QString &path, QString *reason)
{
    struct stat st {};
    if (::stat(Encoded(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return false;
    *reason = S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR) : QString::fromUtf16(kNotRegular);
    return true;
}

bool FileReplacer::Open()
{
    // a link stays a link: the file it leads to is the one replaced
    const QFileInfo info(d->path);
    const QString canonical = info.isSymLink() ? info.canonicalFilePath() : QString();
    const QString target = canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    d->target = Encoded(target);
    d->name = Encoded(QFileInfo(target).fileName());

    if (::stat(d->target.constData(), &d->old) == 0) {
        if (!S_ISREG(d->old.st_mode))
            return Fail(Failure::Create,
                        S_ISDIR(d->old.st_mode) ? SystemErrorText(EISDIR) : QString::fromUtf16(kNotRegular));
        // a file its owner made read-only is not replaced behind its back
        if (::faccessat(AT_FDCWD, d->target.constData(), W_OK, AT_EACCESS) != 0)
            return Fail(Failure::Create, SystemErrorText(errno));
        d->hadOld = true;
    } else if (errno != ENOENT) {
        return Fail(Failure::Create, SystemErrorText(errno));
    }

    const QByteArray dir = Encoded(QFileInfo(target).absolutePath());
    d->dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    // a directory that may be written but not listed: no leftovers to find, no sync
    if (d->dirFd < 0 && errno == EACCES) {
        d->dirFd = ::open(dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        d->dirUnlisted = d->dirFd >= 0;
    }
#endif
    if (d->dirFd < 0)
        return Fail(Failure::Create, SystemErrorText(errno));
    if (!d->dirUnlisted)
        RemoveLeftovers(d->dirFd, d->name);

    // a new file is as the umask has it; one that replaces another is private until it
    // gets the old one's mode
    const mode_t mode = d->hadOld ? 0600 : 0666;
#ifdef O_TMPFILE
    // naming it needs /proc; without it the file is named from the start
    if (::access("/proc/self/fd", X_OK) == 0) {
        d->fd = ::openat(d->dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (d->fd >= 0)
            d->unnamed = true;
        else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return Fail(Failure::Create, SystemErrorText(errno));
    }
#endif
    for (int attempt = 0; d->fd < 0; ++attempt) {
        const QByteArray tempName = d->name + '.' + TemporarySuffix();
        d->fd = ::openat(d->dirFd, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (d->fd >= 0)
            d->tempName = tempName;
        else if (errno != EEXIST || attempt == 100)
            return Fail(Failure::Create, SystemErrorText(errno));
    }
    // held until the rename, so that no other save takes this file for a leftover
    d->lockFd = ::dup(d->fd);
    if (d->lockFd < 0 || ::flock(d->lockFd, LOCK_EX) != 0)
        return Fail(Failure::Create, SystemErrorText(errno));
    return true;
}

bool FileReplacer::Write(QByteArrayView bytes)
{
    if (failure_ != Failure::None || d->fd < 0)
        return false;
    if (!WriteAllBytes(d->fd, bytes.data(), bytes.size()))
        return Fail(Failure::Write, SystemErrorText(errno));
    return true;
}

bool FileReplacer::Commit()
{
    if (failure_ != Failure::None || d->fd < 0)
        return false;

    if (d->hadOld) {
        struct stat now {};
        if (::fstat(d->fd, &now) != 0)
            return Fail(Failure::Create, SystemErrorText(errno));
        if ((now.st_uid != d->old.st_uid || now.st_gid != d->old.st_gid)
            && ::fchown(d->fd, d->old.st_uid, d->old.st_gid) != 0)
            return Fail(Failure::Attributes, QStringLiteral("owner %1, group %2: %3")
                                                 .arg(d->old.st_uid)
                                                 .arg(d->old.st_gid)
                                                 .arg(SystemErrorText(errno)));
        if (::fchmod(d->fd, d->old.st_mode & 07777) != 0)
            return Fail(Failure::Attributes, QStringLiteral("mode %1: %2")
                                                 .arg(d->old.st_mode & 07777, 4, 8, QChar(u'0'))
                                                 .arg(SystemErrorText(errno)));
#ifdef Q_OS_LINUX
        QByteArray attribute;
        if (!CopyAttributes(d->target, d->fd, &attribute)) {
            const int error = errno;
            return Fail(Failure::Attributes, (attribute.isEmpty() ? u"extended attributes"_s
                                                                  : u"attribute "_s + QString::fromUtf8(attribute))
                                                 + u": "_s + SystemErrorText(error));
        }
#endif
    }

    if (::fdatasync(d->fd) != 0)
        return Fail(Failure::Write, SystemErrorText(errno));

    if (d->unnamed) {
        // the name it needs for the rename; the lock keeps other saves off it meanwhile
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(d->fd);
        for (int attempt = 0; d->tempName.isEmpty(); ++attempt) {
            const QByteArray tempName = d->name + '.' + TemporarySuffix();
            if (::linkat(AT_FDCWD, self.constData(), d->dirFd, tempName.constData(), AT_SYMLINK_FOLLOW) == 0)
                d->tempName = tempName;
            else if (errno != EEXIST || attempt == 100)
                return Fail(Failure::Create, SystemErrorText(errno));
        }
    }

    // a file system may report a failed write-back only here (NFS, SMB)
    const int fd = d->fd;
    d->fd = -1;
    if (RetryClose(fd) != 0)
        return Fail(Failure::Write, SystemErrorText(errno));

    if (::renameat(d->dirFd, d->tempName.constData(), d->dirFd, d->name.constData()) != 0)
        return Fail(Failure::Create, SystemErrorText(errno));
    d->tempName.clear();

    // the rename is on the disk only once the directory is
    if (!d->dirUnlisted && ::fsync(d->dirFd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP
        && errno != ENOSYS)
        return Fail(Failure::Write, SystemErrorText(errno));
    return true;
}

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#else // Q_OS_WIN

namespace {

// Windows keeps no unnamed files; the new file is "<name>.XXXXXX" until it is moved.
void RemoveLeftovers(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = info.fileName() + u'.';
    const QStringList names = info.dir().entryList({prefix + u"??????"_s}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (IsTemporarySuffix(name.sliced(prefix.size()).toLatin1()))
            QFile::remove(info.dir().filePath(name)); // a save under way holds its file open: refused
}

} // namespace

struct FileReplacer::Impl {
    QString path;
    QString target;
    QString tempPath;
    HANDLE handle = INVALID_HANDLE_VALUE;

    ~Impl()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (!tempPath.isEmpty())
            DeleteFileW(reinterpret_cast<const wchar_t *>(tempPath.utf16()));
    }
};

bool FileReplacer::IsSpecial(const QString &path, QString *reason)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return false;
    *reason = info.isDir() ? SystemErrorText(ERROR_ACCESS_DENIED) : QString::fromUtf16(kNotRegular);
    return true;
}

bool FileReplacer::Open()
{
    const QFileInfo info(d->path);
    const QString canonical = info.isSymLink() ? info.canonicalFilePath() : QString();
    d->target = QDir::toNativeSeparators(canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical);
    QString special;
    if (IsSpecial(d->target, &special))
        return Fail(Failure::Create, special);
    // a file its owner made read-only is not replaced behind its back
    if (QFileInfo::exists(d->target) && !QFileInfo(d->target).isWritable())
        return Fail(Failure::Create, SystemErrorText(ERROR_ACCESS_DENIED));
    RemoveLeftovers(d->target);
    for (int attempt = 0; d->handle == INVALID_HANDLE_VALUE; ++attempt) {
        const QString temp = d->target + u'.' + QString::fromLatin1(TemporarySuffix());
        d->handle = CreateFileW(reinterpret_cast<const wchar_t *>(temp.utf16()), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (d->handle != INVALID_HANDLE_VALUE)
            d->tempPath = temp;
        else if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            return Fail(Failure::Create, SystemErrorText(int(GetLastError())));
    }
    return true;
}

bool FileReplacer::Write(QByteArrayView bytes)
{
    if (failure_ != Failure::None || d->handle == INVALID_HANDLE_VALUE)
        return false;
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const DWORD piece = DWORD(qMin(left, qsizetype(1) << 30));
        DWORD written = 0;
        if (!WriteFile(d->handle, data, piece, &written, nullptr) || written == 0)
            return Fail(Failure::Write, SystemErrorText(int(GetLastError())));
        data += written;
        left -= written;
    }
    return true;
}

bool FileReplacer::Commit()
{
    if (failure_ != Failure::None || d->handle == INVALID_HANDLE_VALUE)
        return false;
    if (!FlushFileBuffers(d->handle))
        return Fail(Failure::Write, SystemErrorText(int(GetLastError())));
    const HANDLE handle = d->handle;
    d->handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle))
        return Fail(Failure::Write, SystemErrorText(int(GetLastError())));
    // write-through: the move is on the disk when the call returns
    if (!MoveFileExW(reinterpret_cast<const wchar_t *>(d->tempPath.utf16()),
                     reinterpret_cast<const wchar_t *>(d->target.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Fail(Failure::Create, SystemErrorText(int(GetLastError())));
    d->tempPath.clear();
    return true;
}

QString SystemErrorText(int error)
{
    // in English, as the program's other messages are, where the system has that text
    wchar_t *text = nullptr;
    DWORD length = 0;
    for (const DWORD language : {DWORD(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), DWORD(0)}) {
        length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                    | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, DWORD(error), language, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
        if (length)
            break;
    }
    QString out = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString::number(error);
    LocalFree(text);
    // the error box adds its own full stop
    while (out.endsWith(u'.'))
        out.chop(1);
    return out;
}

#endif

FileReplacer::FileReplacer(const QString &path)
    : d(std::make_unique<Impl>())
{
    d->path = path;
}

FileReplacer::~FileReplacer() = default;

bool FileReplacer::Fail(Failure failure, const QString &why)
{
    failure_ = failure;
    why_ = why;
    return false;
}
