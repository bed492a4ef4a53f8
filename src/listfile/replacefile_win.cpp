#include "replacefile.h"
#include "replacefile_p.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <optional>

using namespace Qt::StringLiterals;
using namespace TemporaryFiles;

namespace {

constexpr int kMostLinks = 63; // as Windows follows them

const wchar_t *Native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

QString LastErrorText()
{
    return SystemErrorText(int(GetLastError()));
}

qint64 Ticks(LARGE_INTEGER time)
{
    return time.QuadPart * 100; // 100 ns ticks
}

// path with its links followed to the file they lead to, whether that is there or not.
bool FollowLinks(QString path, QString *target)
{
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        const QFileInfo info(path);
        if (!info.isSymLink()) {
            *target = QDir::toNativeSeparators(path);
            return true;
        }
        path = info.symLinkTarget();
    }
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return false;
}

// Removes the new files of killed saves for the file called name: a regular file with a
// tagged name. A save under way holds its file open without sharing: it is refused.
void RemoveLeftovers(const QDir &dir, const QString &name)
{
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &candidate : names) {
        if (!IsTemporaryName(candidate, name))
            continue;
        const QString path = QDir::toNativeSeparators(dir.filePath(candidate));
        const DWORD attributes = GetFileAttributesW(Native(path));
        if (attributes != INVALID_FILE_ATTRIBUTES
            && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            DeleteFileW(Native(path));
    }
}

} // namespace

struct FileReplacer::Impl {
    QString path;
    QString target;
    QString tempPath;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool hadOld = false;
    std::optional<FileStamp> onlyIf; // replace only this file
    bool raced = false;              // it was not there to replace

    ~Impl()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (!tempPath.isEmpty())
            DeleteFileW(Native(tempPath));
    }

    // Puts the closed new file at target, with the old file's ACL and attributes.
    bool Replace();
    // Replace for onlyIf: raced where the file there is another.
    bool ReplaceIfStill(const FileStamp &expected);
    // A list that another program holds without letting it go is refused before
    // ReplaceFileW: one that fails on it may leave a temporary file of its own (Wine's does).
    [[nodiscard]] bool MayBeReplaced() const
    {
        const HANDLE old = CreateFileW(Native(target), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (old == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(old);
        return true;
    }
    // Names the closed new file with the first free name of nameAt, never replacing a file.
    bool TakeFreeName(const std::function<QString(int)> &nameAt, QString *written);
};

FileReplacer::FileReplacer(const QString &path)
    : d(std::make_unique<Impl>())
{
    d->path = path;
}

FileReplacer::~FileReplacer() = default;

FileStamp StampOf(const QString &path)
{
    const HANDLE handle = CreateFileW(Native(QDir::toNativeSeparators(path)), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    FileStamp stamp;
    if (GetFileInformationByHandle(handle, &info)
        && GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        stamp = {!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY),
                 quint64(info.dwVolumeSerialNumber),
                 (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                 (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                 Ticks(basic.LastWriteTime),
                 Ticks(basic.ChangeTime)};
    CloseHandle(handle);
    return stamp;
}

void PauseFor(int ms)
{
    Sleep(DWORD(ms));
}

qint64 StampClock()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    LARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = LONG(now.dwHighDateTime);
    return Ticks(ticks);
}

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
    if (!FollowLinks(QDir::cleanPath(QFileInfo(d->path).absoluteFilePath()), &d->target))
        return Fail(Failure::Create, LastErrorText());
    const bool beside = bool(nameAt_);
    QString special;
    if (!beside && IsSpecial(d->target, &special))
        return Fail(Failure::Create, special);
    const QFileInfo target(d->target);
    d->hadOld = target.isFile();
    // a file its owner made read-only is not replaced behind its back
    if (!beside && d->hadOld && !target.isWritable())
        return Fail(Failure::Create, SystemErrorText(ERROR_ACCESS_DENIED));
    RemoveLeftovers(target.absoluteDir(), target.fileName());
    for (int attempt = 0; d->handle == INVALID_HANDLE_VALUE; ++attempt) {
        const QString temp = QDir::toNativeSeparators(target.absoluteDir().filePath(TemporaryName(target.fileName())));
        d->handle = CreateFileW(Native(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (d->handle != INVALID_HANDLE_VALUE)
            d->tempPath = temp;
        else if (GetLastError() != ERROR_FILE_EXISTS || attempt == kMostNames)
            return Fail(Failure::Create, LastErrorText());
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
        if (!WriteFile(d->handle, data, piece, &written, nullptr))
            return Fail(Failure::Write, LastErrorText());
        if (written == 0) // "success" with nothing written is a device that takes no more
            return Fail(Failure::Write, SystemErrorText(ERROR_WRITE_FAULT));
        data += written;
        left -= written;
    }
    return true;
}

bool FileReplacer::Impl::Replace()
{
    if (onlyIf)
        return ReplaceIfStill(*onlyIf);
    if (hadOld) {
        if (!MayBeReplaced())
            return false;
        // ReplaceFileW, not MoveFileExW: the list keeps its ACL, attributes and streams
        if (!ReplaceFileW(Native(target), Native(tempPath), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return false;
    } else if (!MoveFileExW(Native(tempPath), Native(target), MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    tempPath.clear();
    return true;
}

// ---- Replacing only the file that was looked at ---------------------------------------

namespace {

// Whether now is the file expected was taken of, as a writer leaves it.
bool IsStill(const FileStamp &now, const FileStamp &expected)
{
    return now.exists && now.device == expected.device && now.inode == expected.inode && now.size == expected.size
           && now.modified == expected.modified;
}

} // namespace

void FileReplacer::ReplaceOnlyIf(const FileStamp &old)
{
    d->onlyIf = old;
}

bool FileReplacer::Impl::ReplaceIfStill(const FileStamp &expected)
{
    if (!expected.exists) {
        // there was none: the new file takes the name only while no other has
        if (MoveFileExW(Native(tempPath), Native(target), MOVEFILE_WRITE_THROUGH)) {
            tempPath.clear();
            return true;
        }
        raced = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
        return raced;
    }
    if (!IsStill(StampOf(target), expected)) {
        raced = true;
        return true;
    }
    if (!MayBeReplaced())
        return false;
    // The old file is kept under the new one's tagged name, and looked at there: a write of
    // another program between the look and the replace is in it, and it goes back.
    const QString backup = QDir::toNativeSeparators(
        QFileInfo(target).absoluteDir().filePath(TemporaryName(QFileInfo(target).fileName())));
    if (!ReplaceFileW(Native(target), Native(tempPath), Native(backup), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                      nullptr))
        return false;
    tempPath.clear();
    if (IsStill(StampOf(backup), expected)) {
        DeleteFileW(Native(backup));
        return true;
    }
    raced = true;
    tempPath = QDir::toNativeSeparators(
        QFileInfo(target).absoluteDir().filePath(TemporaryName(QFileInfo(target).fileName())));
    // what was written goes back to a name of its own, to be removed, and the old file to its place
    return MoveFileExW(Native(target), Native(tempPath), 0) && MoveFileExW(Native(backup), Native(target), 0);
}

bool FileReplacer::Impl::TakeFreeName(const std::function<QString(int)> &nameAt, QString *written)
{
    const QDir dir = QFileInfo(target).absoluteDir();
    for (int n = 1; n <= kMostNames; ++n) {
        const QString candidate = QDir::toNativeSeparators(dir.filePath(nameAt(n)));
        // without MOVEFILE_REPLACE_EXISTING a name that is taken is refused
        if (MoveFileExW(Native(tempPath), Native(candidate), MOVEFILE_WRITE_THROUGH)) {
            tempPath.clear();
            *written = candidate;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

bool FileReplacer::Commit()
{
    if (failure_ != Failure::None || d->handle == INVALID_HANDLE_VALUE)
        return false;
    if (!FlushFileBuffers(d->handle))
        return Fail(Failure::Write, LastErrorText());
    const HANDLE handle = d->handle;
    d->handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle))
        return Fail(Failure::Write, LastErrorText());
    // Hidden only while it has its tagged name; then the old file's attributes, which not
    // every ReplaceFileW carries over (Wine's does not).
    constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED
                            | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
    const DWORD old = d->hadOld && !nameAt_ ? GetFileAttributesW(Native(d->target)) : INVALID_FILE_ATTRIBUTES;
    const DWORD attributes = old != INVALID_FILE_ATTRIBUTES && (old & kKept) ? old & kKept : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesW(Native(d->tempPath), attributes))
        return Fail(Failure::Create, LastErrorText());
    if (nameAt_ ? !d->TakeFreeName(nameAt_, &written_) : !d->Replace())
        return Fail(Failure::Create, LastErrorText());
    if (d->raced)
        return Fail(Failure::Changed, {});
    if (!nameAt_)
        written_ = d->path;
    stamp_ = StampOf(written_);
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
