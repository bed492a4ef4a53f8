// Preloaded (LD_PRELOAD) into a child that saves, to make the calls of a save (and of the
// reading before it) fail where
// no file system here can be made to fail on demand, and to record their order.
// FILMS_FAULT holds comma-separated faults:
//   fsync=N       fsync of a file fails with errno N
//   fsync=kill    the process is killed (SIGKILL) in the fsync of a file: after the new
//                 file was made and written, before it has its place
//   close=N       closing the file last given to fsync fails with errno N (it is closed
//                 all the same, as Linux does)
//   dirsync=N     fsync of a directory fails with errno N
//   fchmod=N      fchmod and fchown fail with errno N, as ENOSYS on FAT through FUSE
//   notmpfile     opening with O_TMPFILE fails with EOPNOTSUPP, as on FAT, NFS or CIFS
//   read=N        a read of a regular file from its second megabyte on fails with errno N:
//                 a disk that fails part-way through a list
//   renameover    a rename onto a name that is taken fails with EEXIST, as on FAT through
//                 fusefat from Debian 13 on
//   renamenew=N   a rename of a save's new file (".films-new-") fails with errno N
// FILMS_FAULT_LOG names a file that gets one line per call of a save: "fsync", "close",
// "rename", "dirsync", "fdatasync" (which a save must not use: it leaves the owner and
// mode off the disk), "fchmod", "fchown".

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int syncedFd = -1; // the file of the last fsync

// The number after "name=" in FILMS_FAULT, -1 for "kill", 0 when name is not there.
int Fault(const char *name)
{
    const char *faults = std::getenv("FILMS_FAULT");
    if (!faults)
        return 0;
    const std::size_t length = std::strlen(name);
    for (const char *p = faults; *p;) {
        const char *end = std::strchr(p, ',');
        if (!end)
            end = p + std::strlen(p);
        if (std::size_t(end - p) >= length && std::strncmp(p, name, length) == 0
            && (p + length == end || p[length] == '=')) {
            if (p + length == end)
                return 1;
            const char *value = p + length + 1;
            return std::strncmp(value, "kill", 4) == 0 ? -1 : std::atoi(value);
        }
        p = *end ? end + 1 : end;
    }
    return 0;
}

// Straight to the kernel, so that logging calls none of the functions caught here.
void Log(const char *what)
{
    const char *path = std::getenv("FILMS_FAULT_LOG");
    if (!path)
        return;
    const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::syscall(SYS_write, fd, what, std::strlen(what));
    ::syscall(SYS_write, fd, "\n", 1);
    ::syscall(SYS_close, fd);
}

// The function that this one stands in front of, looked up once.
template <typename Fn>
Fn Next(const char *name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}
#define FILMS_NEXT(type, name) static const auto real = Next<type>(name)

bool WantsMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

bool RefusedTmpfile(int flags)
{
    if ((flags & O_TMPFILE) != O_TMPFILE || !Fault("notmpfile"))
        return false;
    errno = EOPNOTSUPP;
    return true;
}

} // namespace

extern "C" {

ssize_t read(int fd, void *buffer, std::size_t count)
{
    constexpr off_t kFirstMegabyte = 1 << 20;
    struct stat st{};
    if (const int fault = Fault("read");
        fault > 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_CUR) >= kFirstMegabyte) {
        errno = fault;
        return -1;
    }
    FILMS_NEXT(ssize_t(*)(int, void *, std::size_t), "read");
    return real(fd, buffer, count);
}

int fdatasync(int fd)
{
    Log("fdatasync");
    FILMS_NEXT(int (*)(int), "fdatasync");
    return real(fd);
}

int fsync(int fd)
{
    struct stat st{};
    const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    Log(directory ? "dirsync" : "fsync");
    const int fault = Fault(directory ? "dirsync" : "fsync");
    if (fault < 0 && !directory)
        ::raise(SIGKILL);
    if (!directory)
        syncedFd = fd;
    if (fault > 0) {
        errno = fault;
        return -1;
    }
    FILMS_NEXT(int (*)(int), "fsync");
    return real(fd);
}

int fchmod(int fd, mode_t mode)
{
    Log("fchmod");
    if (const int fault = Fault("fchmod"); fault > 0) {
        errno = fault;
        return -1;
    }
    FILMS_NEXT(int (*)(int, mode_t), "fchmod");
    return real(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    Log("fchown");
    if (const int fault = Fault("fchmod"); fault > 0) {
        errno = fault;
        return -1;
    }
    FILMS_NEXT(int (*)(int, uid_t, gid_t), "fchown");
    return real(fd, owner, group);
}

int close(int fd)
{
    FILMS_NEXT(int (*)(int), "close");
    const int result = real(fd);
    if (fd >= 0 && fd == syncedFd) {
        syncedFd = -1;
        Log("close");
        if (const int fault = Fault("close"); fault > 0 && result == 0) {
            errno = fault;
            return -1;
        }
    }
    return result;
}

int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath)
{
    Log("rename");
    struct stat st{};
    if (Fault("renameover") && ::fstatat(newdirfd, newpath, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (const int fault = Fault("renamenew"); fault > 0 && std::strstr(oldpath, ".films-new-")) {
        errno = fault;
        return -1;
    }
    FILMS_NEXT(int (*)(int, const char *, int, const char *), "renameat");
    return real(olddirfd, oldpath, newdirfd, newpath);
}

int rename(const char *oldpath, const char *newpath)
{
    Log("rename");
    FILMS_NEXT(int (*)(const char *, const char *), "rename");
    return real(oldpath, newpath);
}

#define FILMS_OPEN                                                                                                     \
    mode_t mode = 0;                                                                                                   \
    if (WantsMode(flags)) {                                                                                            \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        mode = mode_t(va_arg(args, unsigned));                                                                         \
        va_end(args);                                                                                                  \
    }                                                                                                                  \
    if (RefusedTmpfile(flags))                                                                                         \
        return -1;

int openat(int dirfd, const char *path, int flags, ...)
{
    FILMS_OPEN
    FILMS_NEXT(int (*)(int, const char *, int, ...), "openat");
    return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    FILMS_OPEN
    FILMS_NEXT(int (*)(int, const char *, int, ...), "openat64");
    return real(dirfd, path, flags, mode);
}

int open(const char *path, int flags, ...)
{
    FILMS_OPEN
    FILMS_NEXT(int (*)(const char *, int, ...), "open");
    return real(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    FILMS_OPEN
    FILMS_NEXT(int (*)(const char *, int, ...), "open64");
    return real(path, flags, mode);
}

} // extern "C"
