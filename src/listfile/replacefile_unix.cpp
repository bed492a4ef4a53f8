#include "replacefile.h"
#include "replacefile_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

using namespace Qt::StringLiterals;
using namespace TemporaryFiles;

namespace {

constexpr int kMostLinks = 40; // as the kernel follows them

QByteArray Encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// An attribute the file system cannot hold at all: FAT through FUSE has no chmod or chown.
bool CannotHold(int error)
{
    return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

FileStamp StampOfStat(const struct stat &st)
{
    const auto ns = [](const timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {S_ISREG(st.st_mode), quint64(st.st_dev), quint64(st.st_ino),
            qint64(st.st_size),  ns(st.st_mtim),     ns(st.st_ctim)};
}

// path with its links followed to the file they lead to, whether that is there or not;
// false with errno for a loop or an unreadable link.
bool FollowLinks(QByteArray path, QByteArray *target)
{
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), link.data(), std::size_t(link.size()));
        if (n < 0) {
            if (errno != EINVAL && errno != ENOENT && errno != ENOTDIR)
                return false;
            *target = path; // not a link, or nothing there yet: this is where the file goes
            return true;
        }
        if (n >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(n);
        path = link.startsWith('/') ? link : path.first(path.lastIndexOf('/') + 1) + link;
    }
    errno = ELOOP;
    return false;
}

// A rename that replaces no file; EINVAL where the system or the file system has none.
int RenameNoReplace(int dirFd, const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE
    return ::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE);
#else
    errno = EINVAL;
    return -1;
#endif
}

// Closes fd once, and says whether the close failed: Linux frees the descriptor even when
// close fails, EINTR included, so a second close could close another file opened meanwhile.
int CloseOnce(int fd)
{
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

// Removes the new files of killed saves for the file called name: a tagged name, a regular
// file of this user (never through a link) that no save under way holds, since a save
// keeps its new file locked until it has its place. A killed save beside the list may
// have linked it to its name already: only the tagged name goes then. This user's files
// are those whose owner is owner, the one the file system shows on a file this save made:
// the user, or on a user's own FAT stick through FUSE, root, as every file there shows.
void RemoveLeftovers(int dirFd, const QString &name, uid_t owner)
{
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (!IsTemporaryName(QFile::decodeName(entry->d_name), name))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

#ifdef Q_OS_LINUX
// The names of a file's extended attributes; false with errno. A file system without
// them has none.
template <typename List>
bool AttributeNames(List list, QList<QByteArray> *out)
{
    QByteArray names;
    for (;;) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0)
            return CannotHold(errno);
        names.resize(size);
        const ssize_t got = list(names.data(), std::size_t(names.size()));
        if (got >= 0) {
            names.resize(got);
            break;
        }
        if (errno != ERANGE) // ERANGE: they grew between the two calls
            return false;
    }
    out->clear();
    for (const QByteArray &name : names.split('\0'))
        if (!name.isEmpty())
            out->append(name);
    return true;
}

// The system's own labels (SELinux and the like): only root may set them, and a new file
// has the one the system gives it.
bool IsSystemLabel(const QByteArray &attribute)
{
    return attribute.startsWith("security.") || attribute.startsWith("trusted.");
}

// What could not be kept: one attribute, or, with none named, the list of them.
QString AttributeFailure(const QByteArray &attribute, int error)
{
    return (attribute.isEmpty() ? u"extended attributes"_s : u"attribute "_s + QString::fromUtf8(attribute)) + u": "_s
           + SystemErrorText(error);
}

// The value of attribute of the file at path; false with errno.
bool AttributeValue(const QByteArray &path, const QByteArray &attribute, QByteArray *value)
{
    for (;;) {
        const ssize_t size = ::getxattr(path.constData(), attribute.constData(), nullptr, 0);
        if (size < 0)
            return false;
        value->resize(size);
        const ssize_t got
            = ::getxattr(path.constData(), attribute.constData(), value->data(), std::size_t(value->size()));
        if (got >= 0) {
            value->resize(got);
            return true;
        }
        if (errno != ERANGE) // ERANGE: it grew between the two calls
            return false;
    }
}

// Takes from fd what it got from the folder and the old file has not; the system's labels
// stay. Empty, or what could not be let go and why.
QString DropInherited(int fd, const QList<QByteArray> &old, const QList<QByteArray> &inherited)
{
    for (const QByteArray &attribute : inherited) {
        if (old.contains(attribute) || IsSystemLabel(attribute))
            continue;
        if (::fremovexattr(fd, attribute.constData()) != 0 && errno != ENODATA && !CannotHold(errno))
            return AttributeFailure(attribute, errno);
    }
    return {};
}

// Gives fd the value attribute has on the file at from. One removed meanwhile, one the file
// system cannot hold and a system label only root may set are let go. Empty, or why not.
QString CopyAttribute(const QByteArray &from, int fd, const QByteArray &attribute)
{
    QByteArray value;
    if (!AttributeValue(from, attribute, &value))
        return errno == ENODATA ? QString() : AttributeFailure(attribute, errno);
    if (::fsetxattr(fd, attribute.constData(), value.constData(), std::size_t(value.size()), 0) == 0
        || CannotHold(errno) || (IsSystemLabel(attribute) && (errno == EPERM || errno == EACCES)))
        return {};
    return AttributeFailure(attribute, errno);
}

// Gives fd exactly the extended attributes of the file at from, ACLs included (the
// system.posix_acl_* ones): what the new file got from the folder's default ACL goes.
// Empty, or what could not be kept and why.
QString CopyAttributes(const QByteArray &from, int fd)
{
    QList<QByteArray> old;
    QList<QByteArray> inherited;
    if (!AttributeNames([&](char *names, std::size_t size) { return ::listxattr(from.constData(), names, size); }, &old)
        || !AttributeNames([&](char *names, std::size_t size) { return ::flistxattr(fd, names, size); }, &inherited))
        return AttributeFailure({}, errno);
    if (QString failed = DropInherited(fd, old, inherited); !failed.isEmpty())
        return failed;
    for (const QByteArray &attribute : std::as_const(old))
        if (QString failed = CopyAttribute(from, fd, attribute); !failed.isEmpty())
            return failed;
    return {};
}
#endif

// Gives fd the owner, group, mode and extended attributes of old, the file at from; only
// what differs is set, and what the file system cannot hold at all is let go. Empty, or
// what could not be kept and why.
QString KeepAttributes(int fd, const QByteArray &from, const struct stat &old)
{
    struct stat now{};
    if (::fstat(fd, &now) != 0)
        return SystemErrorText(errno);
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0
        && !CannotHold(errno))
        return u"owner %1, group %2: %3"_s.arg(old.st_uid).arg(old.st_gid).arg(SystemErrorText(errno));
#ifdef Q_OS_LINUX
    if (const QString failed = CopyAttributes(from, fd); !failed.isEmpty())
        return failed;
#else
    Q_UNUSED(from)
#endif
    // a change of owner clears the set-id bits, and an ACL sets the group's
    if (::fstat(fd, &now) != 0)
        return SystemErrorText(errno);
    if ((now.st_mode & 07777) != (old.st_mode & 07777) && ::fchmod(fd, old.st_mode & 07777) != 0 && !CannotHold(errno))
        return u"mode %1: %2"_s.arg(old.st_mode & 07777, 4, 8, QChar(u'0')).arg(SystemErrorText(errno));
    return {};
}

// A file beside the list is no more readable than the list: its mode, and no ACL from the
// folder.
// Only what differs is set: a file system that shows every file as another user's (a user's
// own FAT stick through FUSE: root's, mode 0700) denies the owner's rights to set even what
// is so already.
QString KeepNoMoreReadable(int fd, mode_t mode)
{
#ifdef Q_OS_LINUX
    if (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0
        && ::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && !CannotHold(errno))
        return u"attribute system.posix_acl_access: "_s + SystemErrorText(errno);
#endif
    struct stat now{};
    if (::fstat(fd, &now) != 0)
        return SystemErrorText(errno);
    if ((now.st_mode & 07777) != (mode & 07777) && ::fchmod(fd, mode) != 0 && !CannotHold(errno))
        return u"mode %1: %2"_s.arg(mode, 4, 8, QChar(u'0')).arg(SystemErrorText(errno));
    return {};
}

} // namespace

struct FileReplacer::Impl {
    QString path;
    QByteArray target; // where the file is: path with its links followed
    QString name;      // target's last part
    QByteArray dir;    // and its folder
    int dirFd = -1;
    int fd = -1;
    int lockFd = -1;      // the same open file as fd, holding the lock until it has its place
    QByteArray tempName;  // in the directory, once the new file has a name
    bool unnamed = false; // O_TMPFILE: no name until it gets its place
    bool hadOld = false;
    bool dirUnlisted = false; // dirFd only names the directory (O_PATH)
    struct stat old{};
    std::optional<FileStamp> onlyIf; // replace only this file
    bool raced = false;              // it was not there to replace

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

    // Makes the new file, named or not, locked. Empty, or the system's reason.
    QString Create(bool replacing);
    // What the open new file takes from the old one before it is synced: its owner, group,
    // mode and attributes, or, beside it, no more readability than it had. Empty, or what
    // could not be kept and why.
    [[nodiscard]] QString CarryOver(bool beside) const;
    // Puts the closed new file at target; Empty, or the system's reason.
    QString Replace();
    // Replace's road where the file system renames over no file: the old file goes aside
    // under a name of its own, the new one takes its name, and only then does the old one
    // go; where the new one cannot take the name, the old one is put back. A save killed
    // between the two renames leaves the old list whole under its aside name, which no
    // save removes. Empty, or the system's reason.
    QString ReplaceThroughAside(const QByteArray &encodedName);
    // The new file renamed over the old one, through a name aside where the file system
    // renames over no file. Empty, or the system's reason.
    QString RenameOver(const QByteArray &encodedName);
    // Replace for onlyIf: raced where the file there is another. Empty, or the system's reason.
    QString ReplaceIfStill(const FileStamp &expected);
    // nullopt where the file system cannot exchange two names
    std::optional<QString> ExchangeIfStill(const FileStamp &expected);
    [[nodiscard]] bool CameOutStill(const FileStamp &expected) const;
    // Names the closed new file with the first free name of nameAt, never replacing a file;
    // written gets its path. Empty, or the system's reason.
    QString TakeFreeName(const std::function<QString(int)> &nameAt, QString *written);
    // A link takes a name only where it is free. Where the file system has no links
    // (FAT), a rename that replaces nothing does; where it has neither, the name is looked
    // at just before the rename, the one moment another program could take it first.
    enum class Way { Link, RenameNoReplace, LookThenRename };
    // Gives the new file the name candidate if no file has it: 0, or -1 with errno
    // (EEXIST: taken). way falls back to what the file system can do.
    int Name(const QByteArray &candidate, Way &way);

    // The steps of Open, each empty or the system's reason. Finds target, name and dir.
    QString Locate(const QString &path);
    QString OpenFolder();
    // Looks at the file there is at target, if any: one that is to be replaced must be a
    // file that may be written.
    QString LookAtOld(bool replacing);

private:
    // The ways of Name: 0, or -1 with errno.
    int LinkTo(const QByteArray &candidate);
    int RenameIfFree(const QByteArray &candidate);
    // Where the rename that gave result went through, the new file has left its tagged name.
    int Renamed(int result);
};

FileReplacer::FileReplacer(const QString &path)
    : d(std::make_unique<Impl>())
{
    d->path = path;
}

FileReplacer::~FileReplacer() = default;

FileStamp StampOf(const QString &path)
{
    struct stat st{};
    return ::stat(Encoded(path).constData(), &st) == 0 ? StampOfStat(st) : FileStamp{};
}

qint64 StampClock()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void PauseFor(int ms)
{
    // to a deadline: a sleep for a time that each signal cuts short and that starts again
    // for the rest never ends under a flood of them
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += long(ms % 1000) * 1000000;
    until.tv_sec += ms / 1000 + until.tv_nsec / 1000000000;
    until.tv_nsec %= 1000000000;
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

FileStamp StampOfDescriptor(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) == 0 ? StampOfStat(st) : FileStamp{};
}

bool FileReplacer::IsSpecial(const QString &path, QString *reason)
{
    struct stat st{};
    if (::stat(Encoded(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return false;
    *reason = S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR) : QString::fromUtf16(kNotRegular);
    return true;
}

QString FileReplacer::Impl::Create(bool replacing)
{
    // a new file is as the umask and the folder have it; one that replaces another, or goes
    // beside it, is private until it gets its mode
    const mode_t mode = replacing ? 0600 : 0666;
    const QByteArray encodedName = Encoded(name);
#ifdef O_TMPFILE
    // naming it needs /proc; without it the file is named from the start
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0)
            unnamed = true;
        else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return SystemErrorText(errno);
    }
#endif
    for (int attempt = 0; fd < 0; ++attempt) {
        const QByteArray candidate = Encoded(TemporaryName(name));
        fd = ::openat(dirFd, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
            tempName = candidate;
        else if (errno != EEXIST || attempt == kMostNames)
            return SystemErrorText(errno);
    }
    // held until the file has its place, so that no other save takes it for a leftover
    lockFd = ::dup(fd);
    if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0)
        return SystemErrorText(errno);
    return {};
}

QString FileReplacer::Impl::Locate(const QString &path)
{
    if (!FollowLinks(Encoded(QDir::cleanPath(QFileInfo(path).absoluteFilePath())), &target))
        return SystemErrorText(errno);
    const qsizetype slash = target.lastIndexOf('/');
    name = QFile::decodeName(target.sliced(slash + 1));
    dir = slash == 0 ? QByteArray("/") : target.first(slash);
    if (name.isEmpty() || name == u"." || name == u"..")
        return SystemErrorText(EISDIR);
    return {};
}

QString FileReplacer::Impl::OpenFolder()
{
    dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    // a directory that may be written but not listed: no leftovers to find, no sync
    if (dirFd < 0 && errno == EACCES) {
        dirFd = ::open(dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        dirUnlisted = dirFd >= 0;
    }
#endif
    return dirFd < 0 ? SystemErrorText(errno) : QString();
}

QString FileReplacer::Impl::LookAtOld(bool replacing)
{
    const QByteArray encodedName = Encoded(name);
    if (::fstatat(dirFd, encodedName.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? QString() : SystemErrorText(errno);
    hadOld = true;
    if (!replacing)
        return {};
    if (!S_ISREG(old.st_mode))
        return S_ISDIR(old.st_mode) ? SystemErrorText(EISDIR) : QString::fromUtf16(kNotRegular);
    // a file its owner made read-only is not replaced behind its back, not even by root
    if ((old.st_mode & 0222) == 0)
        return SystemErrorText(EACCES);
    if (::faccessat(dirFd, encodedName.constData(), W_OK, AT_EACCESS) != 0)
        return SystemErrorText(errno);
    return {};
}

bool FileReplacer::Open()
{
    const bool beside = bool(nameAt_);
    if (const QString why = d->Locate(d->path); !why.isEmpty())
        return Fail(Failure::Create, why);
    if (const QString why = d->OpenFolder(); !why.isEmpty())
        return Fail(Failure::Create, why);
    if (const QString why = d->LookAtOld(!beside); !why.isEmpty())
        return Fail(Failure::Create, why);
    // before the new file is made, so that a kill leaves at most this save's behind
    if (!d->dirUnlisted)
        RemoveLeftovers(d->dirFd, d->name, ::geteuid());
    if (const QString why = d->Create(d->hadOld || beside); !why.isEmpty())
        return Fail(Failure::Create, why);
    // A file system that shows every file as another's (a user's own FAT stick through FUSE
    // shows root's) shows it on the new file too: those are this user's leftovers there.
    struct stat made{};
    if (!d->dirUnlisted && ::fstat(d->fd, &made) == 0 && made.st_uid != ::geteuid())
        RemoveLeftovers(d->dirFd, d->name, made.st_uid);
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

QString FileReplacer::Impl::Replace()
{
    if (unnamed) {
        // the name it needs for the rename; the lock keeps other saves off it meanwhile
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(lockFd);
        for (int attempt = 0; tempName.isEmpty(); ++attempt) {
            const QByteArray candidate = Encoded(TemporaryName(name));
            if (::linkat(AT_FDCWD, self.constData(), dirFd, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
                tempName = candidate;
            else if (errno != EEXIST || attempt == kMostNames)
                return SystemErrorText(errno);
        }
    }
    if (onlyIf)
        return ReplaceIfStill(*onlyIf);
    if (const QString why = RenameOver(Encoded(name)); !why.isEmpty())
        return why;
    tempName.clear();
    return {};
}

QString FileReplacer::Impl::RenameOver(const QByteArray &encodedName)
{
    if (::renameat(dirFd, tempName.constData(), dirFd, encodedName.constData()) == 0)
        return {};
    // EEXIST: a file system that renames over no file (fusefat from Debian 13 on)
    if (errno != EEXIST || !hadOld)
        return SystemErrorText(errno);
    return ReplaceThroughAside(encodedName);
}

QString FileReplacer::Impl::ReplaceThroughAside(const QByteArray &encodedName)
{
    QByteArray aside;
    for (int attempt = 0; aside.isEmpty(); ++attempt) {
        // such a file system renames onto no name that is taken, so no file is lost here
        const QByteArray candidate = Encoded(AsideName(name));
        if (::renameat(dirFd, encodedName.constData(), dirFd, candidate.constData()) == 0)
            aside = candidate;
        else if (errno != EEXIST || attempt == kMostNames)
            return SystemErrorText(errno);
    }
    if (::renameat(dirFd, tempName.constData(), dirFd, encodedName.constData()) != 0) {
        const int error = errno;
        ::renameat(dirFd, aside.constData(), dirFd, encodedName.constData());
        return SystemErrorText(error);
    }
    ::unlinkat(dirFd, aside.constData(), 0);
    return {};
}

// ---- Replacing only the file that was looked at ---------------------------------------

namespace {

// Whether st is the file expected was taken of, as a writer leaves it: a write moves its
// size or modification time. Its change time is no guide, since a rename moves it.
bool IsStill(const struct stat &st, const FileStamp &expected)
{
    const FileStamp now = StampOfStat(st);
    return now.exists && now.device == expected.device && now.inode == expected.inode && now.size == expected.size
           && now.modified == expected.modified;
}

// Swaps two names of a folder at once; EINVAL where the system or the file system cannot.
int Exchange(int dirFd, const char *a, const char *b)
{
#ifdef RENAME_EXCHANGE
    return ::renameat2(dirFd, a, dirFd, b, RENAME_EXCHANGE);
#else
    Q_UNUSED(dirFd)
    Q_UNUSED(a)
    Q_UNUSED(b)
    errno = EINVAL;
    return -1;
#endif
}

} // namespace

void FileReplacer::ReplaceOnlyIf(const FileStamp &old)
{
    d->onlyIf = old;
}

QString FileReplacer::Impl::ReplaceIfStill(const FileStamp &expected)
{
    const QByteArray encodedName = Encoded(name);
    if (!expected.exists) {
        // there was none: the new file takes the name only while no other has
        Way way = Way::RenameNoReplace;
        if (Name(encodedName, way) == 0)
            return {};
        raced = errno == EEXIST;
        return raced ? QString() : SystemErrorText(errno);
    }
    if (const std::optional<QString> exchanged = ExchangeIfStill(expected))
        return *exchanged;
    // No exchange here: the old file is looked at just before the rename, the one moment
    // another program's write could still be lost.
    struct stat now{};
    if (::fstatat(dirFd, encodedName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !IsStill(now, expected)) {
        raced = true;
        return {};
    }
    if (const QString why = RenameOver(encodedName); !why.isEmpty())
        return why;
    tempName.clear();
    return {};
}

// Whether what the exchange took out of the list's place is still the file expected. A
// writer that opened the list by its name just before the exchange has the old file, and
// truncates or writes it a moment later: it is looked at once more after that moment.
bool FileReplacer::Impl::CameOutStill(const FileStamp &expected) const
{
    constexpr int kOpenTakesMs = 5;
    struct stat out{};
    if (::fstatat(dirFd, tempName.constData(), &out, AT_SYMLINK_NOFOLLOW) != 0 || !IsStill(out, expected))
        return false;
    PauseFor(kOpenTakesMs);
    return ::fstatat(dirFd, tempName.constData(), &out, AT_SYMLINK_NOFOLLOW) == 0 && IsStill(out, expected);
}

// The exchange, then a look at what came out, which goes back if another program wrote
// it.
std::optional<QString> FileReplacer::Impl::ExchangeIfStill(const FileStamp &expected)
{
    const QByteArray encodedName = Encoded(name);
    if (Exchange(dirFd, tempName.constData(), encodedName.constData()) != 0) {
        if (errno == EINVAL || CannotHold(errno))
            return std::nullopt;
        raced = errno == ENOENT; // the old file went meanwhile
        return raced ? QString() : SystemErrorText(errno);
    }
    if (CameOutStill(expected)) {
        ::unlinkat(dirFd, tempName.constData(), 0);
        tempName.clear();
        return QString();
    }
    // another program's file came out: it is put back, and the new one goes
    raced = true;
    if (Exchange(dirFd, tempName.constData(), encodedName.constData()) != 0)
        return SystemErrorText(errno);
    return QString();
}

int FileReplacer::Impl::Renamed(int result)
{
    if (result == 0)
        tempName.clear();
    return result;
}

int FileReplacer::Impl::LinkTo(const QByteArray &candidate)
{
    if (unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(lockFd);
        return Renamed(::linkat(AT_FDCWD, self.constData(), dirFd, candidate.constData(), AT_SYMLINK_FOLLOW));
    }
    if (::linkat(dirFd, tempName.constData(), dirFd, candidate.constData(), 0) != 0)
        return -1;
    ::unlinkat(dirFd, tempName.constData(), 0);
    return Renamed(0);
}

int FileReplacer::Impl::RenameIfFree(const QByteArray &candidate)
{
    struct stat st{};
    if (::fstatat(dirFd, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return Renamed(::renameat(dirFd, tempName.constData(), dirFd, candidate.constData()));
}

int FileReplacer::Impl::Name(const QByteArray &candidate, Way &way)
{
    if (way == Way::Link) {
        if (const int result = LinkTo(candidate); result == 0 || unnamed || errno == EEXIST)
            return result;
        way = Way::RenameNoReplace; // a file system without links (FAT)
    }
    if (way == Way::RenameNoReplace) {
        const int result = RenameNoReplace(dirFd, tempName.constData(), candidate.constData());
        if (result == 0 || (errno != EINVAL && !CannotHold(errno)))
            return Renamed(result);
        way = Way::LookThenRename;
    }
    return RenameIfFree(candidate);
}

QString FileReplacer::Impl::TakeFreeName(const std::function<QString(int)> &nameAt, QString *written)
{
    Way way = Way::Link;
    for (int n = 1; n <= kMostNames; ++n) {
        const QString candidate = nameAt(n);
        if (Name(Encoded(candidate), way) == 0) {
            *written = QFile::decodeName(dir + '/') + candidate;
            return {};
        }
        if (errno != EEXIST)
            return SystemErrorText(errno);
    }
    return SystemErrorText(EEXIST);
}

QString FileReplacer::Impl::CarryOver(bool beside) const
{
    if (beside) {
        // and always readable by its owner: an unreadable list's session is the user's
        const mode_t mode = (hadOld && S_ISREG(old.st_mode) ? old.st_mode & 0666 : 0) | 0600;
        return KeepNoMoreReadable(fd, mode);
    }
    return hadOld ? KeepAttributes(fd, target, old) : QString();
}

bool FileReplacer::Commit()
{
    if (failure_ != Failure::None || d->fd < 0)
        return false;

    const bool beside = bool(nameAt_);
    if (const QString failed = d->CarryOver(beside); !failed.isEmpty())
        return Fail(Failure::Attributes, failed);

    // fsync, not fdatasync: the owner, mode and attributes are on the disk with the bytes
    if (::fsync(d->fd) != 0)
        return Fail(Failure::Write, SystemErrorText(errno));

    // a file system may report a failed write-back only here (NFS, SMB)
    const int fd = d->fd;
    d->fd = -1;
    if (CloseOnce(fd) != 0)
        return Fail(Failure::Write, SystemErrorText(errno));

    const QString failed = beside ? d->TakeFreeName(nameAt_, &written_) : d->Replace();
    if (!failed.isEmpty())
        return Fail(Failure::Create, failed);
    if (d->raced)
        return Fail(Failure::Changed, {});
    if (!beside)
        written_ = d->path;
    stamp_ = StampOfDescriptor(d->lockFd);

    // the new name is on the disk only once the directory is
    if (!d->dirUnlisted && ::fsync(d->dirFd) != 0 && errno != EINVAL && errno != EROFS && !CannotHold(errno))
        return Fail(Failure::Write, SystemErrorText(errno));
    return true;
}

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
