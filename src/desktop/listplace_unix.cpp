#include "listplace.h"
#include "listplace_p.h"
#include "replacefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString ProgramDirectory(QString *why)
{
    // The kernel's record of the program file, as bytes: Qt's own applicationDirPath()
    // decodes it as UTF-8 and gives up on a name that is not.
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink("/proc/self/exe", target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size()) {
        *why = SystemErrorText(n < 0 ? errno : ENAMETOOLONG);
        return {};
    }
    target.truncate(n);
    const qsizetype slash = target.lastIndexOf('/');
    if (slash < 0) {
        *why = QString::fromLocal8Bit(target);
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
        *why = SystemErrorText(errno);
        return {};
    }
    return u"/proc/self/fd/%1"_s.arg(fd);
}

QByteArray ListPlaces::CanonicalBytes(const QString &path)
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

// The device and inode: one folder, however it is reached (a bind mount, a link).
QByteArray ListPlaces::FolderIdentity(const QByteArray &folder)
{
    struct stat st{};
    if (::stat(folder.isEmpty() ? "/" : folder.constData(), &st) != 0)
        return {};
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}
