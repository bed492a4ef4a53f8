#include "listplace.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString kListName = u"list.txt"_s;

QString NoProgramDirectory(const QString &why)
{
    return u"Cannot find the directory of the program, where list.txt is kept. %1"_s.arg(why);
}

#ifdef Q_OS_LINUX
QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The canonical form of path in bytes; the part that does not exist yet is kept as given.
QByteArray CanonicalBytes(const QString &path)
{
    const QByteArray full = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    QByteArray head = full;
    QByteArray rest;
    for (;;) {
        if (char *resolved = ::realpath(head.constData(), nullptr)) {
            QByteArray canonical(resolved);
            std::free(resolved);
            return canonical == "/" && !rest.isEmpty() ? rest : canonical + rest;
        }
        const qsizetype slash = head.lastIndexOf('/');
        if (slash <= 0)
            return full;
        rest.prepend(head.mid(slash));
        head.truncate(slash);
    }
}

#else
QByteArray CanonicalBytes(const QString &path)
{
    const QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        canonical = (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
    }
#ifdef Q_OS_WIN
    canonical = canonical.toCaseFolded(); // one file, whatever case it is named in
#endif
    return canonical.toUtf8();
}
#endif

#ifdef Q_OS_WIN
// The volume and file index of a folder: one folder, however it is reached (a subst
// drive, a junction, a share of this machine). Empty when it cannot be known.
QByteArray FolderIdentity(const QByteArray &folder)
{
    // "c:" alone would be the current folder of drive C
    const QString path = QDir::toNativeSeparators(QString::fromUtf8(folder) + u'/');
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!known)
        return {};
    return QByteArray::number(quint64(info.dwVolumeSerialNumber)) + ':'
           + QByteArray::number((quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}
#else
// The device and inode of a folder: one folder, however it is reached (a bind mount, a
// link). Empty when it cannot be known (it does not exist).
QByteArray FolderIdentity(const QByteArray &folder)
{
    struct stat st {};
    if (::stat(folder.isEmpty() ? "/" : folder.constData(), &st) != 0)
        return {};
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}
#endif

} // namespace

QString ProgramDirectory(QString *error)
{
#ifdef Q_OS_LINUX
    // The kernel's record of the program file, as bytes: Qt's own applicationDirPath()
    // decodes it as UTF-8 and gives up on a name that is not.
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink("/proc/self/exe", target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size()) {
        *error = NoProgramDirectory(SystemError(n < 0 ? errno : ENAMETOOLONG));
        return {};
    }
    target.truncate(n);
    const qsizetype slash = target.lastIndexOf('/');
    if (slash < 0) {
        *error = NoProgramDirectory(QString::fromLocal8Bit(target));
        return {};
    }
    const QByteArray directory = slash == 0 ? "/"_ba : target.left(slash);
    const QString decoded = QFile::decodeName(directory);
    if (QFile::encodeName(decoded) == directory)
        return decoded;
    // Qt turns every file name into UTF-8, so a name in another encoding (a folder named
    // on Windows in its code page) cannot be spelt for it. The directory itself can be
    // held open for the program's whole life and reached through that descriptor.
    const int fd = ::open(directory.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = NoProgramDirectory(SystemError(errno));
        return {};
    }
    return u"/proc/self/fd/%1"_s.arg(fd);
#else
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty()) {
        *error = NoProgramDirectory(u"The system does not tell where the program is."_s);
        return {};
    }
    return QFileInfo(program).absolutePath();
#endif
}

ListPlace FindListFile(ListHome home)
{
    QString error;
    const QString beside = ProgramDirectory(&error);
    if (beside.isEmpty())
        return {{}, error};
    const QString besidePath = beside + u'/' + kListName;
    if (home == ListHome::BesideProgram || QFileInfo::exists(besidePath))
        return {besidePath, {}};

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return {{}, u"Cannot find the folder for the user's data, where list.txt is kept."_s};
    // Made now, so that the list can be created there when the window closes; if it
    // cannot be, that close says why.
    QDir().mkpath(folder);
    return {folder + u'/' + kListName, {}};
}

QByteArray ListKey(const QString &path)
{
    const QByteArray canonical = CanonicalBytes(path);
    const qsizetype slash = canonical.lastIndexOf('/');
    const QByteArray folder = canonical.left(slash);
    const QByteArray identity = FolderIdentity(folder);
    // a folder that is not there yet is known by its path, which never looks like an identity
    const QByteArray key = (identity.isEmpty() ? folder : identity) + canonical.mid(slash);
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
}
