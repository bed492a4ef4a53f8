#include "listfile.h"

#include "cp1251.h"
#include "filmlist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr qsizetype kChunk = 1 << 20;

// Splits text into lines as it arrives in chunks: a line ends at CR LF, a lone CR or a
// lone LF (LF CR is two breaks); a final break adds no empty line; the first NUL ends
// the text. Each line is packed and decoded straight from the chunk, so the spacers
// never take memory.
class LineSplitter
{
public:
    void Feed(QByteArrayView chunk)
    {
        const char *p = chunk.data();
        const char *const end = p + chunk.size();
        // the next CR, LF and NUL at or after p, each found once per stretch of text
        const char *cr = nullptr;
        const char *lf = nullptr;
        const char *nul = nullptr;
        const auto next = [&p, end](const char *&found, char c) {
            if (found < p) {
                found = static_cast<const char *>(std::memchr(p, c, std::size_t(end - p)));
                if (!found)
                    found = end;
            }
            return found;
        };
        while (p < end && !ended_) {
            if (afterCr_) {
                afterCr_ = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            const char *stop = std::min({next(cr, '\r'), next(lf, '\n'), next(nul, '\0')});
            if (stop == end) {
                pending_.append(p, stop - p);
                break;
            }
            if (*stop == '\0') {
                pending_.append(p, stop - p);
                ended_ = true;
                break;
            }
            afterCr_ = *stop == '\r';
            if (pending_.isEmpty()) {
                EndLine(QByteArrayView(p, stop - p));
            } else {
                pending_.append(p, stop - p);
                EndLine(pending_);
                pending_.clear();
            }
            p = stop + 1;
        }
    }

    [[nodiscard]] bool Ended() const { return ended_; }

    std::vector<FilmList::Entry> Finish()
    {
        if (!pending_.isEmpty())
            EndLine(pending_);
        pending_.clear();
        return std::move(entries_);
    }

private:
    void EndLine(QByteArrayView bytes)
    {
        const auto [at, length] = PackedLine::LongestRun(bytes.data(), bytes.size());
        QString text;
        text.reserve(bytes.size() - length);
        Cp1251::DecodeAppend(bytes.first(at), text);
        Cp1251::DecodeAppend(bytes.sliced(at + length), text);
        entries_.push_back({PackedLine(std::move(text), at, length), false});
    }

    std::vector<FilmList::Entry> entries_;
    QByteArray pending_; // the bytes of a line that runs on into the next chunk
    bool afterCr_ = false;
    bool ended_ = false;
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

} // namespace

QString LoadFilmList(FilmList &list, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString());

    LineSplitter splitter;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    while (!splitter.Ended()) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return QStringLiteral("Stream read error");
        if (n == 0)
            break;
        splitter.Feed(QByteArrayView(chunk.constData(), n));
    }
    return TakeLines(list, splitter.Finish());
}

QString LoadFilmListFromBytes(FilmList &list, QByteArrayView bytes)
{
    LineSplitter splitter;
    splitter.Feed(bytes);
    return TakeLines(list, splitter.Finish());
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return CannotCreate(path, file.errorString());

    const bool written = WriteListFile(list, [&file](QByteArrayView bytes) {
        return file.write(bytes.data(), bytes.size()) == bytes.size();
    });
    // write() may only have buffered the bytes: a full disk shows at flush
    if (!written || !file.flush()) {
        file.cancelWriting();
        return QStringLiteral("Stream write error");
    }
    if (!file.commit()) {
        if (file.error() == QFileDevice::WriteError)
            return QStringLiteral("Stream write error");
        return CannotCreate(path, file.errorString());
    }
    return {};
}
