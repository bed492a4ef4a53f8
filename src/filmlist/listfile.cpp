#include "listfile.h"

#include "filmlist.h"
#include "linesplitter.h"
#include "replacefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <functional>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kChunk = 1 << 20;

// Packs each line straight from the bytes read into the one block of the list's lines, so
// that the spacers never take memory and nothing is decoded.
class EntryCollector
{
public:
    void operator()(QByteArrayView bytes) { lines.Append(bytes); }

    PackedLines lines;
};

// All lines go into sorted order; the mask holds only digits, so it is the row that
// sorts first.
QString TakeLines(FilmList &list, PackedLines lines)
{
    FilmList::Sort(lines);
    if (lines.empty()) {
        list.Clear();
        return QStringLiteral("List index out of bounds (0)");
    }
    const PackedLine maskLine = lines[0];
    QByteArray mask = maskLine.Head().toByteArray();
    mask.append(maskLine.RunLength(), ' ');
    mask += maskLine.Tail();
    lines.Remove(0);
    const qsizetype marked = std::min(lines.size(), mask.size());
    for (qsizetype i = 0; i < marked; ++i)
        lines.SetChecked(i, mask[i] == '1');
    list.Assign(std::move(lines), true);
    return {};
}

// Streams the file's bytes to the sink in chunks; false as soon as the sink fails.
bool WriteListFile(const FilmList &list, const std::function<bool(QByteArrayView)> &sink)
{
    // a list only ticked, added to and deleted from since loading is in order already
    const bool inOrder = list.InOrder();
    PackedLines sorted;
    if (!inOrder) {
        sorted = list.Lines(); // shares the bytes, copies only where each row lies
        FilmList::Sort(sorted);
    }
    const PackedLines &lines = inOrder ? list.Lines() : sorted;

    QByteArray buffer;
    buffer.reserve(kChunk + 8192);
    for (qsizetype i = 0; i < lines.size(); ++i)
        buffer += lines.Checked(i) ? '1' : '0';
    buffer += "\r\n";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const PackedLine line = lines[i];
        buffer += line.Head();
        buffer.append(line.RunLength(), ' ');
        buffer += line.Tail();
        buffer += "\r\n";
        if (buffer.size() >= kChunk) {
            if (!sink(buffer))
                return false;
            buffer.truncate(0); // keeps its memory for the next chunk
        }
    }
    return buffer.isEmpty() || sink(buffer);
}

QString CannotCreate(const QString &path, const QString &why)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), why);
}

QString CannotOpen(const QString &path, const QString &why)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), why);
}

struct Loaded {
    QString error;
    bool fileLeftUnread = false; // a file may be there, but it was not read
};

// Reads the file through onChunk; only a regular file is opened, and without waiting, so
// that a FIFO or a device in its place neither hangs the program nor is read.
template <typename OnChunk>
Loaded ReadListFile(const QString &path, OnChunk &&onChunk)
{
    QString special;
    if (FileReplacer::IsSpecial(path, &special))
        return {CannotOpen(path, special), true};
    QByteArray chunk(kChunk, Qt::Uninitialized);
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {CannotOpen(path, file.errorString()), QFileInfo::exists(path)};
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return {u"Stream read error"_s, true};
        if (n == 0 || !onChunk(QByteArrayView(chunk.constData(), n)))
            return {};
    }
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // only these say that there is no file
        return {CannotOpen(path, SystemErrorText(error)), error != ENOENT && error != ENOTDIR};
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {CannotOpen(path, SystemErrorText(errno)), true};
    if (!S_ISREG(st.st_mode)) // it was swapped since the look above
        return {CannotOpen(path, S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR) : u"Not a regular file"_s), true};
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), std::size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {u"Stream read error"_s, true};
        if (n == 0 || !onChunk(QByteArrayView(chunk.constData(), n)))
            return {};
    }
#endif
}

Loaded LoadFile(FilmList &list, const QString &path)
{
    LineSplitter splitter;
    EntryCollector collector;
    Loaded loaded = ReadListFile(path, [&](QByteArrayView bytes) {
        splitter.Feed(bytes, collector);
        return !splitter.Ended();
    });
    if (!loaded.error.isEmpty())
        return loaded;
    splitter.Finish(collector);
    return {TakeLines(list, std::move(collector.lines)), false};
}

struct Saving {
    QString error;
    bool attributesNotKept = false;
    QString why;
};

Saving SaveTo(const FilmList &list, const QString &path)
{
    FileReplacer file(path);
    if (file.Open() && WriteListFile(list, [&file](QByteArrayView bytes) { return file.Write(bytes); })
        && file.Commit())
        return {};
    switch (file.Result()) {
    case FileReplacer::Failure::Write:
        return {u"Stream write error"_s, false, file.Why()};
    case FileReplacer::Failure::Attributes:
        return {CannotCreate(path, file.Why()), true, file.Why()};
    default:
        return {CannotCreate(path, file.Why()), false, file.Why()};
    }
}

// Writes the list to a new file beside path: "list-unsaved.txt", or "list-unsaved-2.txt"
// and so on when that is taken, so that none written earlier is replaced. written gets
// its path.
QString SaveBeside(const FilmList &list, const QString &path, QString *written)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    constexpr int kMostBeside = 10000;
    for (int n = 1;; ++n) {
        const QString name
            = info.completeBaseName() + u"-unsaved"_s + (n > 1 ? u'-' + QString::number(n) : QString()) + suffix;
        const QString candidate = info.absoluteDir().filePath(name);
        // the name is taken by an empty file of ours first, which the list then replaces
        QFile reserved(candidate);
        if (!reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if ((QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink()) && n < kMostBeside)
                continue;
            return CannotCreate(candidate, reserved.errorString());
        }
        reserved.close();
        if (info.isFile())
            QFile::setPermissions(candidate, info.permissions()); // no more readable than the list
        const Saving saving = SaveTo(list, candidate);
        if (!saving.error.isEmpty()) {
            if (QFileInfo(candidate).size() == 0)
                QFile::remove(candidate);
            return saving.error;
        }
        *written = candidate;
        return {};
    }
}

} // namespace

QString LoadFilmList(FilmList &list, const QString &path)
{
    return LoadFile(list, path).error;
}

QString LoadFilmListFromBytes(FilmList &list, QByteArrayView bytes)
{
    LineSplitter splitter;
    EntryCollector collector;
    splitter.Feed(bytes, collector);
    splitter.Finish(collector);
    return TakeLines(list, std::move(collector.lines));
}

QByteArray FilmListBytes(const FilmList &list)
{
    QByteArray out;
    WriteListFile(list, [&out](QByteArrayView bytes) {
        out += bytes;
        return true;
    });
    return out;
}

QString SaveFilmList(const FilmList &list, const QString &path)
{
    return SaveTo(list, path).error;
}

ListFile::ListFile(QString path)
    : path_(std::move(path))
{}

QString ListFile::Load(FilmList &list)
{
    const Loaded loaded = LoadFile(list, path_);
    leaveInPlace_ = loaded.fileLeftUnread;
    return loaded.error;
}

ListFile::Saved ListFile::Save(const FilmList &list)
{
    QString reason = u"it could not be read at start"_s;
    if (!leaveInPlace_) {
        const Saving saving = SaveTo(list, path_);
        if (saving.error.isEmpty())
            return {true, {}};
        if (!saving.attributesNotKept)
            return {false, saving.error};
        reason = u"saving could not keep its "_s + saving.why;
    }
    QString beside;
    if (const QString error = SaveBeside(list, path_, &beside); !error.isEmpty())
        return {false, error};
    return {true, QStringLiteral("The list file \"%1\" was left as it is: %2. This session's list was saved to \"%3\".")
                      .arg(QDir::toNativeSeparators(path_), reason, QDir::toNativeSeparators(beside))};
}
