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
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kChunk = 1 << 20;

// Packs and decodes each line straight from the text read, so that the spacers never
// take memory. An empty line carries no film: it is only counted.
class EntryCollector
{
public:
    void operator()(QByteArrayView bytes)
    {
        ++linesSeen;
        if (bytes.isEmpty()) {
            sawEmpty = true;
            return;
        }
        const auto [at, length] = PackedLine::LongestRun(bytes.data(), bytes.size());
        QString text;
        text.reserve(bytes.size() - length);
        Cp1251::DecodeAppend(bytes.first(at), text);
        Cp1251::DecodeAppend(bytes.sliced(at + length), text);
        entries.push_back({PackedLine(std::move(text), at, length), false});
    }

    std::vector<FilmList::Entry> entries; // the lines that are not empty, in the file's order
    qsizetype linesSeen = 0;              // empty ones included
    bool sawEmpty = false;
};

// A line of only the digits 0 and 1: a check mask.
bool IsMask(const FilmList::Entry &entry)
{
    const QString line = entry.line.ToString();
    return !line.isEmpty() && std::all_of(line.begin(), line.end(), [](QChar c) { return c == u'0' || c == u'1'; });
}

QString TakeFirst(std::vector<FilmList::Entry> &entries)
{
    QString first = entries.front().line.ToString();
    entries.erase(entries.begin());
    return first;
}

// The k-th mark to the k-th entry; a character other than "1", or none, leaves it unchecked.
void Mark(std::vector<FilmList::Entry> &entries, QStringView mask)
{
    const std::size_t marked = std::min(entries.size(), std::size_t(mask.size()));
    for (std::size_t i = 0; i < marked; ++i)
        entries[i].checked = mask[qsizetype(i)] == u'1';
}

// For a file whose first line is no mask, put together by hand: the mask holds only
// digits, so it is the line that sorts first. An empty line would sort before it, but is
// taken for the mask only where no line of the file is one, so that no film is.
bool MaskSortsFirst(const std::vector<FilmList::Entry> &sorted, bool sawEmpty)
{
    return !sorted.empty() && (!sawEmpty || IsMask(sorted.front()));
}

QString TakeLines(FilmList &list, EntryCollector lines)
{
    std::vector<FilmList::Entry> &entries = lines.entries;
    if (lines.linesSeen == 0) {
        list.Clear();
        return QStringLiteral("List index out of bounds (0)");
    }
    if (!entries.empty() && IsMask(entries.front())) {
        // the mask is written first, and its k-th mark belongs to the file's k-th entry
        // line, whatever order the lines were written in: each goes to its place with its
        // mark (stably, so a file in the list's order stays as it is)
        Mark(entries, TakeFirst(entries));
        FilmList::Sort(entries);
    } else {
        FilmList::Sort(entries);
        Mark(entries, MaskSortsFirst(entries, lines.sawEmpty) ? TakeFirst(entries) : QString());
    }
    list.Assign(std::move(entries), true);
    return {};
}

// An editor's UTF-8 text as the code page's bytes, chunk by chunk, so that the rest of
// loading reads it as any list. A character the code page lacks becomes "?", as typing
// it would, and is remembered; so is a byte that is no UTF-8.
class Utf8ToCp1251
{
public:
    QByteArray Convert(QByteArrayView utf8)
    {
        QByteArray joined;
        if (!pending_.isEmpty()) {
            joined = std::exchange(pending_, {});
            joined.append(utf8);
            utf8 = joined;
        }
        const qsizetype whole = WholeCharacters(utf8);
        pending_ = utf8.sliced(whole).toByteArray();
        return Encode(utf8.first(whole));
    }

    // The text is over: a character it cut short is one the code page lacks.
    QByteArray Finish() { return Encode(std::exchange(pending_, {})); }

    [[nodiscard]] bool Lost() const { return lost_; }

private:
    // How much of the bytes is whole characters: a character that the end of the chunk
    // cuts waits for the rest of it.
    static qsizetype WholeCharacters(QByteArrayView utf8)
    {
        for (qsizetype back = 1; back <= std::min<qsizetype>(3, utf8.size()); ++back) {
            const auto c = std::uint8_t(utf8[utf8.size() - back]);
            if (c < 0x80)
                break;
            if (c >= 0xC0) {
                const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                return length > back ? utf8.size() - back : utf8.size();
            }
        }
        return utf8.size();
    }

    QByteArray Encode(QByteArrayView utf8)
    {
        const QString text = QString::fromUtf8(utf8);
        lost_ = lost_ || !std::all_of(text.begin(), text.end(), Cp1251::Holds);
        return Cp1251::Encode(text);
    }

    QByteArray pending_; // the start of a character that runs on into the next chunk
    bool lost_ = false;
};

// What loading made of a file's text.
struct Taken {
    QString error;        // "List index out of bounds (0)": the text held no line at all
    QString leaveBecause; // why the file must stay as it is at close; empty if it may go
};

// Takes a list file's bytes as they are read. A file that begins with UTF-8's
// byte-order mark was saved as UTF-8 by an editor: its text is turned into the code
// page's bytes first, so that every file is split and collected the same way.
class TextReader
{
public:
    // false once a NUL has ended the text: nothing after it is read
    bool Feed(QByteArrayView chunk)
    {
        if (started_)
            return Take(chunk);
        if (head_.isEmpty() && chunk.size() >= kByteOrderMark.size())
            return Start(chunk);
        // the first bytes decide how the text is read: enough of them are gathered
        head_.append(chunk);
        return head_.size() < kByteOrderMark.size() || Start(std::exchange(head_, {}));
    }

    Taken Finish(FilmList &list)
    {
        if (!started_) // a file shorter than a byte-order mark
            Start(std::exchange(head_, {}));
        if (utf8_ && !splitter_.Ended())
            splitter_.Feed(utf8_->Finish(), collector_);
        splitter_.Finish(collector_);
        QStringList leaveBecause;
        if (nulAt_ >= 0)
            leaveBecause << QStringLiteral("it is damaged at offset %1 (line %2): a NUL byte ends its text there, "
                                           "and nothing after it was read")
                                .arg(nulAt_)
                                .arg(nulLine_);
        if (utf8_ && utf8_->Lost())
            leaveBecause << u"it is UTF-8 text with characters that Windows-1251 cannot hold, shown as \"?\""_s;
        return {TakeLines(list, std::move(collector_)), leaveBecause.join(u"; "_s)};
    }

private:
    static constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";

    bool Start(QByteArrayView bytes)
    {
        started_ = true;
        if (!bytes.startsWith(kByteOrderMark))
            return Take(bytes);
        utf8_.emplace();
        offset_ = kByteOrderMark.size();
        return Take(bytes.sliced(kByteOrderMark.size()));
    }

    bool Take(QByteArrayView bytes)
    {
        splitter_.Feed(utf8_ ? QByteArrayView(utf8_->Convert(UpToNul(bytes))) : bytes, collector_);
        if (splitter_.Ended())
            NoteNul(bytes);
        offset_ += bytes.size();
        return !splitter_.Ended();
    }

    // What follows a NUL is no text: not even whether the code page holds it counts.
    static QByteArrayView UpToNul(QByteArrayView bytes)
    {
        const qsizetype nul = bytes.indexOf('\0');
        return nul < 0 ? bytes : bytes.first(nul + 1);
    }

    // Where in the file the NUL that ended the text stands, for the message: a NUL in
    // UTF-8 is that byte too, so the file's own bytes tell.
    void NoteNul(QByteArrayView bytes)
    {
        const auto *nul = static_cast<const char *>(std::memchr(bytes.data(), 0, std::size_t(bytes.size())));
        Q_ASSERT(nul);
        nulAt_ = offset_ + (nul - bytes.data());
        nulLine_ = collector_.linesSeen + 1;
    }

    QByteArray head_;
    bool started_ = false;
    std::optional<Utf8ToCp1251> utf8_;
    LineSplitter splitter_;
    EntryCollector collector_;
    qint64 offset_ = 0; // in the file, of the bytes taken next
    qint64 nulAt_ = -1;
    qsizetype nulLine_ = 0;
};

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

// What loading tells the window at start, and why the file must stay as it is at close.
struct LoadResult {
    QString message;
    QString leaveBecause;
};

LoadResult LoadFile(FilmList &list, const QString &path)
{
    TextReader reader;
    const Loaded loaded = ReadListFile(path, [&reader](QByteArrayView bytes) { return reader.Feed(bytes); });
    if (!loaded.error.isEmpty())
        return {loaded.error, loaded.fileLeftUnread ? u"it could not be read at start"_s : QString()};
    const Taken taken = reader.Finish(list);
    if (taken.leaveBecause.isEmpty())
        return {taken.error, {}};
    // this says more than an empty text's message would
    return {
        QStringLiteral("The list file \"%1\" will be left as it is: %2. This session's list will be saved beside it.")
            .arg(QDir::toNativeSeparators(path), taken.leaveBecause),
        taken.leaveBecause};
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
    return LoadFile(list, path).message;
}

QString LoadFilmListFromBytes(FilmList &list, QByteArrayView bytes)
{
    TextReader reader;
    reader.Feed(bytes);
    const Taken taken = reader.Finish(list);
    return taken.leaveBecause.isEmpty() ? taken.error : taken.leaveBecause;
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
    LoadResult loaded = LoadFile(list, path_);
    leaveInPlace_ = std::move(loaded.leaveBecause);
    return loaded.message;
}

ListFile::Saved ListFile::Save(const FilmList &list)
{
    QString reason = leaveInPlace_;
    if (reason.isEmpty()) {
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
