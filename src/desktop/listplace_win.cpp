#include "listplace.h"
#include "listplace_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

// The system gives no reason when it does not say.
QString ProgramDirectory([[maybe_unused]] QString *why)
{
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty())
        return {};
    return QFileInfo(program).absolutePath();
}

QByteArray ListPlaces::CanonicalBytes(const QString &path)
{
    const QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        canonical = (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
    }
    // one file, whatever case it is named in
    return canonical.toCaseFolded().toUtf8();
}

// The volume and file index: one folder, however it is reached (a subst drive, a
// junction, a share of this machine).
QByteArray ListPlaces::FolderIdentity(const QByteArray &folder)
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
