#include "listfile.h"

#include "cp1251.h"
#include "filmlist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <functional>

namespace {

constexpr qsizetype kChunk = 1 << 20;

// Splits text into lines as it arrives in chunks: a line ends at CR LF, a lone CR or a
// lone LF (LF CR is two breaks); a final break adds no empty line; the first NUL ends
// the text. Lines are decoded straight into rows, so the whole file is never held twice.
class LineSplitter
{
public:
    void Feed(QByteArrayView chunk)
    {
        const char *p = chunk.data();
        const char *const end = p + chunk.size();
        while (p < end && !ended_) {
            if (afterCr_) {
                afterCr_ = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            const char *stop = std::find_if(p, end, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
            Cp1251::DecodeAppend(QByteArrayView(p, stop - p), pending_);
            hasPending_ = hasPending_ || stop > p;
            if (stop == end)
                break;
            if (*stop == '\0') {
                ended_ = true;
                break;
            }
            afterCr_ = *stop == '\r';
            EndLine();
            p = stop + 1;
        }
    }

    [[nodiscard]] bool Ended() const { return ended_; }

    std::vector<FilmList::Row> Finish()
    {
        if (hasPending_)
            EndLine();
        return std::move(rows_);
    }

private:
    void EndLine()
    {
        pending_.squeeze();
        rows_.push_back({std::move(pending_), false});
        pending_ = QString();
        hasPending_ = false;
    }

    std::vector<FilmList::Row> rows_;
    QString pending_;
    bool hasPending_ = false;
    bool afterCr_ = false;
    bool ended_ = false;
};

// All lines go into sorted order; the mask holds only digits, so it is the row that
// sorts first.
QString TakeLines(FilmList &list, std::vector<FilmList::Row> rows)
{
    FilmList::Sort(rows);
    if (rows.empty()) {
        list.Clear();
        return QStringLiteral("List index out of bounds (0)");
    }
    const QString mask = std::move(rows.front().line);
    rows.erase(rows.begin());
    const std::size_t marked = std::min(rows.size(), std::size_t(mask.size()));
    for (std::size_t i = 0; i < marked; ++i)
        rows[i].checked = mask[qsizetype(i)] == u'1';
    list.Assign(std::move(rows));
    return {};
}

// Streams the file's bytes to the sink in chunks; false as soon as the sink fails.
bool WriteListFile(const FilmList &list, const std::function<bool(QByteArrayView)> &sink)
{
    std::vector<FilmList::Row> rows = list.Rows(); // shares the lines, copies no text
    FilmList::Sort(rows);

    QByteArray buffer;
    buffer.reserve(kChunk + 8192);
    for (const FilmList::Row &row : rows)
        buffer += row.checked ? '1' : '0';
    buffer += "\r\n";
    for (const FilmList::Row &row : rows) {
        Cp1251::EncodeAppend(row.line, buffer);
        buffer += "\r\n";
        if (buffer.size() >= kChunk) {
            if (!sink(buffer))
                return false;
            buffer.clear();
        }
    }
    return buffer.isEmpty() || sink(buffer);
}

QString CannotCreate(const QString &path, const QString &why)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), why);
}

} // namespace

QString ListFilePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/list.txt");
}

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
