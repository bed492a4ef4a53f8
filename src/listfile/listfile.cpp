#include "listfile.h"

#include "cp1251.h"
#include "filmlist.h"
#include "linesplitter.h"
#include "listread_p.h"
#include "replacefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kChunk = 1 << 20;

// Packs each line straight from the bytes read into the one block of the list's lines, so
// that the spacers never take memory and nothing is decoded. An empty line carries no
// film: it is only counted.
class EntryCollector
{
public:
    void operator()(QByteArrayView bytes)
    {
        ++linesSeen;
        if (!bytes.isEmpty())
            lines.Append(bytes);
    }

    PackedLines lines;       // the lines that are not empty, in the file's order
    qsizetype linesSeen = 0; // empty ones included
};

// A check mask holds nothing but the digits 0 and 1; blanks an editor left after them
// aside. Any other line is a row a person typed (a heading, a note, a film spaced another
// way), and is kept.
bool IsMask(const PackedLine &line)
{
    bool digits = false;
    bool blanks = false;
    const auto take = [&digits, &blanks](QByteArrayView bytes) {
        for (const char c : bytes) {
            if ((c == '0' || c == '1') && !blanks)
                digits = true;
            else if ((c == ' ' || c == '\t') && digits)
                blanks = true;
            else
                return false;
        }
        return true;
    };
    if (!take(line.Head()))
        return false;
    if (line.RunLength() > 0 && !take(" "))
        return false;
    return take(line.Tail()) && digits;
}

QByteArray Take(PackedLines &lines, qsizetype i)
{
    const PackedLine line = lines[i];
    QByteArray taken = line.Head().toByteArray();
    taken.append(line.RunLength(), ' ');
    taken += line.Tail();
    lines.Remove(i);
    return taken;
}

// The mask's k-th mark belongs to the k-th line after it in the file; a character other
// than "1", or none, leaves it unchecked, and so do the lines before it.
void Mark(PackedLines &lines, qsizetype from, QByteArrayView mask)
{
    const qsizetype marked = std::min(lines.size() - from, mask.size());
    for (qsizetype k = 0; k < marked; ++k)
        lines.SetChecked(from + k, mask[k] == '1');
}

// The program writes its mask first; a person may have typed anything above it since (a
// heading, a film), so the first mask in the file is the one. An empty line would be the
// mask only where no line is one, and would then tick nothing, as no mask does.
FileError TakeLines(FilmList &list, EntryCollector collected)
{
    PackedLines &lines = collected.lines;
    if (collected.linesSeen == 0) {
        list.Clear();
        return {FileError::Kind::NoLines, {}, {}};
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (IsMask(lines[i])) {
            const QByteArray mask = Take(lines, i);
            Mark(lines, i, mask);
            break;
        }
    }
    // each line goes to its place with its mark, stably, so a file in the list's order
    // stays as it is
    FilmList::Sort(lines);
    list.Assign(std::move(lines), true);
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

    LoadReport Finish(FilmList &list)
    {
        if (!started_) // a file shorter than a byte-order mark
            Start(std::exchange(head_, {}));
        if (utf8_ && !splitter_.Ended())
            splitter_.Feed(utf8_->Finish(), collector_);
        splitter_.Finish(collector_);
        const FileError error = TakeLines(list, std::move(collector_));
        KeepReason keep = Keep();
        // why the file stays says more than an empty text's error would
        return {keep.Keeps() ? FileError() : error, std::move(keep)};
    }

private:
    static constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";

    [[nodiscard]] KeepReason Keep() const
    {
        using Kind = KeepReason::Kind;
        const bool lost = utf8_ && utf8_->Lost();
        if (nulAt_ < 0)
            return {lost ? Kind::LostCharacters : Kind::None, -1, 0, {}};
        return {lost ? Kind::CutAndLost : Kind::CutByNul, nulAt_, nulLine_, {}};
    }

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

// Adds a line and its end to the buffer, which goes to the sink once it holds a chunk;
// false as soon as the sink fails.
bool WriteLine(const PackedLine &line, QByteArray &buffer, const std::function<bool(QByteArrayView)> &sink)
{
    buffer += line.Head();
    buffer.append(line.RunLength(), ' ');
    if (line.Tail().size() >= kChunk) {
        // a description of megabytes goes out from where the list holds it, not copied
        if (!sink(buffer) || !sink(line.Tail()))
            return false;
        buffer.truncate(0);
    } else {
        buffer += line.Tail();
    }
    buffer += "\r\n";
    if (buffer.size() >= kChunk) {
        if (!sink(buffer))
            return false;
        buffer.truncate(0); // keeps its memory for the next chunk
    }
    return true;
}

// Streams the file's bytes to the sink in chunks; false as soon as the sink fails.
// inOrder: the rows are in the list's order (a list only ticked, added to and deleted from
// since loading is).
bool WriteListFile(const PackedLines &rows, bool inOrder, const std::function<bool(QByteArrayView)> &sink)
{
    PackedLines sorted;
    if (!inOrder) {
        sorted = rows; // shares the bytes, copies only where each row lies
        FilmList::Sort(sorted);
    }
    const PackedLines &lines = inOrder ? rows : sorted;

    QByteArray buffer;
    buffer.reserve(kChunk + 8192);
    for (qsizetype i = 0; i < lines.size(); ++i)
        buffer += lines.Checked(i) ? '1' : '0';
    buffer += "\r\n";
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!WriteLine(lines[i], buffer, sink))
            return false;
    return buffer.isEmpty() || sink(buffer);
}

// What reading a file found: a report that is not empty when it could not be read whole,
// and what was read.
struct Read {
    LoadReport report;
    SeenFile seen;       // a stamp that does not exist when nothing was there
    bool settled = true; // false: the file changed while it was read
};

// A file that may be a whole list behind a passing fault is not to be replaced by what the
// session holds.
Read NotOpened(const QString &path, const QString &why, bool mayBeThere = true)
{
    return {{{FileError::Kind::CannotOpen, path, why},
             {mayBeThere ? KeepReason::Kind::NotRead : KeepReason::Kind::None, -1, 0, {}}},
            {}};
}

// A read that failed part-way: what was read is only the start of the list, so the file
// stays as it is and the list as it was before loading.
Read ReadFailed(qint64 offset, const QString &why)
{
    return {{{}, {KeepReason::Kind::ReadFailed, offset, 0, why}}, {}};
}

// Streams an open file's bytes through onChunk; readSome reads up to size bytes, and
// returns -1 with the system's reason in *why when it fails.
template <typename ReadSome, typename OnChunk>
Read ReadChunks(const SeenFile &looked, ReadSome &&readSome, OnChunk &&onChunk)
{
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 offset = 0;
    for (;;) {
        QString why;
        const qint64 n = readSome(chunk.data(), chunk.size(), &why);
        if (n < 0)
            return ReadFailed(offset, why);
        const QByteArrayView bytes(chunk.constData(), n);
        offset += n;
        if (n == 0 || !onChunk(bytes))
            return {{}, looked};
    }
}

// Reads the file through onChunk; only a regular file is opened, and without waiting, so
// that a FIFO or a device in its place neither hangs the program nor is read.
template <typename OnChunk>
Read ReadListFile(const QString &path, OnChunk &&onChunk)
{
    QString special;
    if (FileReplacer::IsSpecial(path, &special))
        return NotOpened(path, special);
    OpenListFile file(path);
    if (!file.IsOpen())
        return NotOpened(path, file.Why(), file.MayBeThere());
    // before the reading: a write meanwhile counts as a change
    const qint64 lookedAt = StampClock();
    const auto readSome = [&file](char *data, qint64 size, QString *why) { return file.Read(data, size, why); };
    Read read = ReadChunks({file.Stamp(), {}, lookedAt}, readSome, onChunk);
    read.settled = file.Stamp() == read.seen.stamp;
    return read;
}

Read LoadFile(FilmList &list, const QString &path)
{
    TextReader reader;
    Read read = ReadListFile(path, [&reader](QByteArrayView bytes) { return reader.Feed(bytes); });
    if (!read.report.error.Failed() && !read.report.keep.Keeps()) {
        read.report = reader.Finish(list);
        if (!read.report.keep.Keeps())
            read.seen.base = PendingBase::Taking(list.Lines());
    }
    return read;
}

// What a save did: the list's file written, or why not.
struct Written {
    FileError error;
    FileReplacer::Failure failure = FileReplacer::Failure::None;
    QString path;  // where the list went
    SeenFile seen; // and what it is there
};

// takeBase: whether what is written is looked at again in this run, which takes a pass
// over its lines.
Written Save(FileReplacer &file, const PackedLines &lines, bool inOrder, const QString &shownPath, bool takeBase)
{
    const auto write = [&file](QByteArrayView bytes) { return file.Write(bytes); };
    if (file.Open() && WriteListFile(lines, inOrder, write) && file.Commit())
        return {{},
                FileReplacer::Failure::None,
                file.Written(),
                {file.Stamp(), takeBase ? BaseOf(lines) : ListBase{}, StampClock()}};
    const FileError::Kind kind
        = file.Result() == FileReplacer::Failure::Write ? FileError::Kind::WriteFailed : FileError::Kind::CannotCreate;
    return {{kind, shownPath, file.Why()}, file.Result(), {}, {}};
}

// old: replace only the file of that stamp (none, for one that does not exist).
Written SaveTo(const PackedLines &lines, bool inOrder, const QString &path, const FileStamp *old, bool takeBase)
{
    FileReplacer file(path);
    if (old)
        file.ReplaceOnlyIf(*old);
    return Save(file, lines, inOrder, path, takeBase);
}

// Writes the list to a new file beside path: "list-unsaved.txt", or "list-unsaved-2.txt"
// and so on when that is taken, so that none written earlier is replaced. It is written as
// the list is, whole before it has its name, so that a kill leaves no part of it.
Written SaveBeside(const PackedLines &lines, bool inOrder, const QString &path)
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
    return Save(file, lines, inOrder, info.absoluteDir().filePath(nameAt(1)), true);
}

// Beside the list, or in the user's own folder when the list's folder takes no new file
// (read-only, full); where neither takes it, *homeError says why the home folder did not.
Written SaveBesideOrHome(const PackedLines &lines, bool inOrder, const QString &path, FileError *homeError)
{
    Written beside = SaveBeside(lines, inOrder, path);
    if (beside.error.Failed()) {
        Written home = SaveBeside(lines, inOrder, QDir::home().filePath(QFileInfo(path).fileName()));
        if (!home.error.Failed())
            return home;
        *homeError = home.error;
    }
    return beside;
}

// How often a close looks again at a file that another program is writing, and how long it
// waits for the writer between two looks.
constexpr int kMostLooks = 5;
constexpr int kWriterPauseMs = 100;

// Why a list that could not be written is left as it is on the way out of the program.
KeepReason WhyNotReplaced(const Written &saving)
{
    switch (saving.failure) {
    case FileReplacer::Failure::Write:
        return {KeepReason::Kind::WriteFailed, -1, 0, saving.error.why};
    case FileReplacer::Failure::Attributes:
        return {KeepReason::Kind::AttributesNotKept, -1, 0, saving.error.why};
    default:
        return {KeepReason::Kind::CannotReplace, -1, 0, saving.error.why};
    }
}

} // namespace

bool StampTells(const SeenFile &seen)
{
    constexpr qint64 kSecond = 1000000000;
    // The coarsest tick of a file system's clock that keeps sub-second times: exFAT counts
    // 10 ms, and Linux and Windows move a file's times on with their timer's tick (at most
    // 10 and some 16 ms). A change after the look falls in a later tick than one this long
    // before it.
    constexpr qint64 kTick = kSecond / 10;
    const FileStamp &stamp = seen.stamp;
    if (stamp.changed == 0 || stamp.modified % kSecond == 0)
        return false;
    return std::max(stamp.modified, stamp.changed) < seen.lookedAt - kTick;
}

LoadReport LoadFilmList(FilmList &list, const QString &path)
{
    return LoadFile(list, path).report;
}

LoadReport LoadFilmListFromBytes(FilmList &list, QByteArrayView bytes)
{
    TextReader reader;
    reader.Feed(bytes);
    return reader.Finish(list);
}

QByteArray FilmListBytes(const FilmList &list)
{
    QByteArray out;
    WriteListFile(list.Lines(), list.InOrder(), [&out](QByteArrayView bytes) {
        out += bytes;
        return true;
    });
    return out;
}

FileError SaveFilmList(const FilmList &list, const QString &path)
{
    return SaveTo(list.Lines(), list.InOrder(), path, nullptr, false).error;
}

ListFile::ListFile(QString path)
    : path_(std::move(path))
{}

LoadReport ListFile::Load(FilmList &list)
{
    Read read = LoadFile(list, path_);
    keep_ = read.report.keep;
    seen_ = read.seen;
    return std::move(read.report);
}

ListFile::Look ListFile::LookAgain() const
{
    using Kind = Look::Kind;
    const FileStamp now = StampOf(path_);
    // a list removed meanwhile loses nothing when it is written anew; something else in
    // its place (a folder, a FIFO) the replace refuses
    if (!now.exists)
        return {Kind::Gone, {}, {}, {}};
    if (now == seen_.stamp && StampTells(seen_))
        return {Kind::Same, {}, seen_, {}};
    // The stamp cannot tell, or moved: the file is read as loading reads it, and its films
    // are compared with the base.
    FilmList theirs;
    Read read = LoadFile(theirs, path_);
    if (read.report.keep.Keeps())
        return {Kind::Unmergeable, {}, {}, read.report.keep};
    if (read.report.error.kind == FileError::Kind::CannotOpen)
        return read.seen.stamp.exists || QFileInfo::exists(path_)
                   ? Look{Kind::Unmergeable, {}, {}, {KeepReason::Kind::NotReadAgain, -1, 0, read.report.error.why}}
                   : Look{Kind::Gone, {}, {}, {}};
    // a writer that truncates before it writes leaves an empty file for a moment; one that
    // was empty when it was read is still that file
    if (read.report.error.Failed() || !read.settled)
        return read.settled && read.seen.stamp == seen_.stamp ? Look{Kind::Same, {}, seen_, {}}
                                                              : Look{Kind::Unsettled, {}, {}, {}};
    if (SameFilms(read.seen.base.Get(), seen_.base.Get()))
        return {Kind::Same, {}, std::move(read.seen), {}};
    return {Kind::Changed, theirs.Lines(), std::move(read.seen), {}};
}

ListFile::Saved ListFile::Save(const FilmList &list, Road road, AfterSave after)
{
    if (keep_.Keeps())
        return WriteBeside(list.Lines(), list.InOrder(), keep_, {});
    Writing writing{list.Lines(), list.InOrder(), {}}; // shares the bytes
    for (int look = 1;; ++look)
        if (std::optional<Saved> saved = LookAndWrite(writing, road, after, look == kMostLooks))
            return std::move(*saved).With(std::move(writing.merged));
}

std::optional<ListFile::Saved> ListFile::LookAndWrite(Writing &writing, Road road, AfterSave after, bool lastLook)
{
    const KeepReason changed{KeepReason::Kind::Changed, -1, 0, {}};
    const Look now = LookAgain();
    switch (now.kind) {
    case Look::Kind::Unmergeable:
        return WriteBeside(writing.lines, writing.inOrder,
                           now.why.kind == KeepReason::Kind::NotReadAgain ? now.why : changed, {});
    case Look::Kind::Unsettled:
        if (lastLook)
            return WriteBeside(writing.lines, writing.inOrder, changed, {});
        PauseFor(kWriterPauseMs);
        return std::nullopt;
    case Look::Kind::Changed:
        MergeIn(writing, now);
        break;
    case Look::Kind::Same:
    case Look::Kind::Gone:
        break;
    }
    const FileStamp expected = now.kind == Look::Kind::Gone ? FileStamp{} : now.seen.stamp;
    // only a save the session may go on after takes the base of what it wrote: after the
    // last nothing looks at the file again
    const Written saving = SaveTo(writing.lines, writing.inOrder, path_, &expected, after == AfterSave::GoesOn);
    if (!saving.error.Failed()) {
        seen_ = saving.seen; // the list is now what this session wrote
        beside_ = {};
        return Saved{true, {}, {}, {}, {}, {}};
    }
    // another program wrote between the look and the replace, which left its file
    if (saving.failure == FileReplacer::Failure::Changed)
        return lastLook ? std::optional(WriteBeside(writing.lines, writing.inOrder, changed, {})) : std::nullopt;
    // A list that could not be written but holds the session's films and marks already (a
    // read-only list, nothing changed) loses nothing: no copy need go beside it.
    if (now.kind != Look::Kind::Gone && SameFilms(seen_.base.Get(), BaseOf(writing.lines)))
        return Saved{true, saving.error, {}, {}, {}, {}};
    if (saving.failure != FileReplacer::Failure::Attributes && road == Road::Close)
        return FailedClose(writing.lines, writing.inOrder, saving.error);
    return WriteBeside(writing.lines, writing.inOrder, WhyNotReplaced(saving), saving.error);
}

void ListFile::MergeIn(Writing &writing, const Look &theirs)
{
    MergeResult merged = Merge(seen_.base.Get(), writing.lines, writing.inOrder, theirs.lines);
    if (writing.merged) {
        // merged again after another writer: the list's rows are followed through both
        for (qsizetype &at : writing.merged->mineAt)
            at = at < 0 ? -1 : merged.mineAt[std::size_t(at)];
        merged.mineAt = std::move(writing.merged->mineAt);
        merged.added += writing.merged->added;
        merged.removed += writing.merged->removed;
        merged.marked += writing.merged->marked;
    }
    writing.lines = merged.lines;
    writing.inOrder = true;
    writing.merged = std::move(merged);
    seen_ = theirs.seen;
}

ListFile::Saved ListFile::WriteBeside(const PackedLines &lines, bool inOrder, KeepReason reason, FileError listError)
{
    QString written = beside_.path;
    // what a failed close put beside the list may hold the session still: no second copy
    if (written.isEmpty() || !BesideHolds(Digest(BaseOf(lines)))) {
        FileError homeError;
        const Written beside = SaveBesideOrHome(lines, inOrder, path_, &homeError);
        if (beside.error.Failed())
            return {false, listError, reason, beside.error, {}, homeError};
        written = beside.path;
    }
    return {true, {}, reason, {}, written, {}};
}

bool ListFile::BesideHolds(quint64 digest) const
{
    return !beside_.path.isEmpty() && Digest(beside_.seen.base.Get()) == digest
           && StampOf(beside_.path) == beside_.seen.stamp;
}

ListFile::Saved ListFile::FailedClose(const PackedLines &lines, bool inOrder, const FileError &error)
{
    // The user was told where the session went and has changed nothing since: staying
    // open would only keep them from leaving.
    const quint64 digest = Digest(BaseOf(lines));
    if (BesideHolds(digest))
        return {true, {}, {}, {}, {}, {}};
    FileError homeError;
    const Written beside = SaveBesideOrHome(lines, inOrder, path_, &homeError);
    if (beside.error.Failed())
        return {false, error, {}, beside.error, {}, homeError};
    beside_ = {beside.path, beside.seen};
    return {false, error, {}, {}, beside.path, {}};
}
