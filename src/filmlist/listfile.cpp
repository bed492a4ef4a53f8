#include "listfile.h"

#include "cp1251.h"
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

// Packs and decodes each line straight from the text read, so that the spacers never
// take memory.
class EntryCollector
{
public:
    void operator()(QByteArrayView bytes)
    {
        const auto [at, length] = PackedLine::LongestRun(bytes.data(), bytes.size());
        QString text;
        text.reserve(bytes.size() - length);
        Cp1251::DecodeAppend(bytes.first(at), text);
        Cp1251::DecodeAppend(bytes.sliced(at + length), text);
        entries.push_back({PackedLine(std::move(text), at, length), false});
    }

    std::vector<FilmList::Entry> entries;
};

// All lines go into sorted order; the mask holds only digits, so it is the row that
// sorts first.
QString TakeLines(FilmList &list, std::vector<FilmList::Entry> entries)
{
    FilmList::Sort(entries);
    if (entries.empty()) {
        list.Clear();
        return QStringLiteral("List index out of bounds (0)");
    }
    const QString mask = entries.front().line.ToString();
    entries.erase(entries.begin());
    const std::size_t marked = std::min(entries.size(), std::size_t(mask.size()));
    for (std::size_t i = 0; i < marked; ++i)
        entries[i].checked = mask[qsizetype(i)] == u'1';
    list.Assign(std::move(entries), true);
    return {};
}

// Streams the file's bytes to the sink in chunks; false as soon as the sink fails.
bool WriteListFile(const FilmList &list, const std::function<bool(QByteArrayView)> &sink)
{
    // a list only ticked, added to and deleted from since loading is in order already
    const bool inOrder = list.InOrder();
    std::vector<FilmList::Entry> sorted;
    if (!inOrder) {
        sorted = list.Entries(); // shares the lines, copies no text
        FilmList::Sort(sorted);
    }
    const std::vector<FilmList::Entry> &entries = inOrder ? list.Entries() : sorted;

    QByteArray buffer;
    buffer.reserve(kChunk + 8192);
    for (const FilmList::Entry &entry : entries)
        buffer += entry.checked ? '1' : '0';
    buffer += "\r\n";
    for (const FilmList::Entry &entry : entries) {
        Cp1251::EncodeAppend(entry.line.Head(), buffer);
        buffer.append(entry.line.RunLength(), ' ');
        Cp1251::EncodeAppend(entry.line.Tail(), buffer);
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

// Why a file that stood at the list's place at start is not to be replaced by what the
// session holds (it may be a whole list behind a passing fault).
constexpr char16_t kNotRead[] = u"it could not be read at start";

struct Loaded {
    QString error;
    QString keepReason; // not empty: a file may be there, and it is not to be replaced
    FileStamp stamp;    // what was read; one that does not exist when nothing was there
};

// Reads the file through onChunk; only a regular file is opened, and without waiting, so
// that a FIFO or a device in its place neither hangs the program nor is read.
template <typename OnChunk>
Loaded ReadListFile(const QString &path, OnChunk &&onChunk)
{
    const QString notRead = QString::fromUtf16(kNotRead);
    QString special;
    if (FileReplacer::IsSpecial(path, &special))
        return {CannotOpen(path, special), notRead, {}};
    QByteArray chunk(kChunk, Qt::Uninitialized);
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {CannotOpen(path, file.errorString()), QFileInfo::exists(path) ? notRead : QString(), {}};
    const FileStamp stamp = StampOf(path);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return {u"Stream read error"_s, notRead, {}};
        if (n == 0 || !onChunk(QByteArrayView(chunk.constData(), n)))
            return {{}, {}, stamp};
    }
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // only these say that there is no file
        return {
            CannotOpen(path, SystemErrorText(error)), error != ENOENT && error != ENOTDIR ? notRead : QString(), {}};
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {CannotOpen(path, SystemErrorText(errno)), notRead, {}};
    if (!S_ISREG(st.st_mode)) // it was swapped since the look above
        return {CannotOpen(path, S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR) : u"Not a regular file"_s), notRead, {}};
    // before the reading: a write meanwhile counts as a change
    const FileStamp stamp = StampOfDescriptor(fd);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), std::size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {u"Stream read error"_s, notRead, {}};
        if (n == 0 || !onChunk(QByteArrayView(chunk.constData(), n)))
            return {{}, {}, stamp};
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
    loaded.error = TakeLines(list, std::move(collector.entries));
    return loaded;
}

struct Saving {
    QString error; // for the error box
    FileReplacer::Failure failure = FileReplacer::Failure::None;
    QString why;     // the system's reason, or what could not be kept
    QString written; // where the list went
    FileStamp stamp; // and what it is there
};

Saving Save(FileReplacer &file, const FilmList &list, const QString &shownPath)
{
    if (file.Open() && WriteListFile(list, [&file](QByteArrayView bytes) { return file.Write(bytes); })
        && file.Commit())
        return {{}, FileReplacer::Failure::None, {}, file.Written(), file.Stamp()};
    const QString error
        = file.Result() == FileReplacer::Failure::Write ? u"Stream write error"_s : CannotCreate(shownPath, file.Why());
    return {error, file.Result(), file.Why(), {}, {}};
}

Saving SaveTo(const FilmList &list, const QString &path)
{
    FileReplacer file(path);
    return Save(file, list, path);
}

// Writes the list to a new file beside path: "list-unsaved.txt", or "list-unsaved-2.txt"
// and so on when that is taken, so that none written earlier is replaced. It is written as
// the list is, whole before it has its name, so that a kill leaves no part of it.
Saving SaveBeside(const FilmList &list, const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.completeBaseName() + u"-unsaved"_s;
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const auto nameAt = [base, suffix](int n) -> QString {
        if (n == 1)
            return base + suffix;
        return base + u'-' + QString::number(n) + suffix;
    };
    FileReplacer file(path);
    file.TakeFirstFreeName(nameAt);
    return Save(file, list, info.absoluteDir().filePath(nameAt(1)));
}

// Why a list that could not be written is left as it is on the way out of the program.
QString WhyNotReplaced(const Saving &saving)
{
    switch (saving.failure) {
    case FileReplacer::Failure::Write:
        return u"writing it failed: "_s + saving.why;
    case FileReplacer::Failure::Attributes:
        return u"saving could not keep its "_s + saving.why;
    default:
        return u"it cannot be replaced: "_s + saving.why;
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
    return TakeLines(list, std::move(collector.entries));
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
    keepReason_ = loaded.keepReason;
    read_ = loaded.stamp;
    return loaded.error;
}

QString ListFile::ChangedSinceRead() const
{
    // a list removed meanwhile loses nothing when it is written anew
    const FileStamp now = StampOf(path_);
    if (!now.exists || now == read_)
        return {};
    return read_.exists ? u"it changed on the disk since it was read"_s
                        : u"it was put there after the start, which found no list"_s;
}

ListFile::Saved ListFile::Save(const FilmList &list, Road road)
{
    QString reason = keepReason_.isEmpty() ? ChangedSinceRead() : keepReason_;
    QString listError;
    if (reason.isEmpty()) {
        const Saving saving = SaveTo(list, path_);
        if (saving.error.isEmpty()) {
            read_ = saving.stamp; // the list is now what this session wrote
            return {true, {}};
        }
        if (saving.failure != FileReplacer::Failure::Attributes && road == Road::Close)
            return {false, saving.error};
        reason = WhyNotReplaced(saving);
        listError = saving.error;
    }
    Saving beside = SaveBeside(list, path_);
    if (!beside.error.isEmpty()) {
        // a folder that takes no new file (read-only, full): the user's own folder may
        const Saving home = SaveBeside(list, QDir::home().filePath(QFileInfo(path_).fileName()));
        if (home.error.isEmpty())
            beside = home;
    }
    if (!beside.error.isEmpty())
        return {false, listError.isEmpty() ? beside.error : listError + u". "_s + beside.error};
    return {true, QStringLiteral("The list file \"%1\" was left as it is: %2. This session's list was saved to \"%3\".")
                      .arg(QDir::toNativeSeparators(path_), reason, QDir::toNativeSeparators(beside.written))};
}
