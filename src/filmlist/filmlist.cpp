#include "filmlist.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace {

const QCollator &Collator()
{
    static const QCollator collator = [] {
        // ICU's English (root) order puts Latin before Cyrillic, as the list that wrote
        // existing files did; Russian would put Cyrillic first.
        QCollator c(QLocale(QLocale::English, QLocale::UnitedStates));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setIgnorePunctuation(false);
        c.setNumericMode(false);
        return c;
    }();
    return collator;
}

// Wide enough for any screen; the text past it is never in view.
constexpr qsizetype kVisibleMax = 2048;

// Eight bytes of spaces, as one word, in the code units of Char.
template <typename Char>
constexpr std::uint64_t kSpaces = sizeof(Char) == 1 ? 0x2020202020202020u : 0x0020002000200020u;

// A stretch of spaces to hold a spacer against, a good many at a time.
constexpr qsizetype kBlankLength = 256;
template <typename Char>
const std::array<Char, kBlankLength> &Blank()
{
    static const std::array<Char, kBlankLength> blank = [] {
        std::array<Char, kBlankLength> b;
        b.fill(Char(' '));
        return b;
    }();
    return blank;
}

// Builds whole lines, for comparing, in memory that keeps its spaces from one line to the
// next: the spacers of two lines mostly overlap, so only the few hundred characters of a
// line around its spacer are written, not its thousands of spaces.
class LineBuilder
{
public:
    QStringView Build(const PackedLine &line)
    {
        if (line.RunLength() == 0)
            return line.Tail(); // nothing was packed: the text is the line
        const qsizetype size = line.size();
        if (buffer_.size() < size) {
            const qsizetype had = buffer_.size();
            buffer_.resize(size);
            std::fill_n(Data() + had, size - had, u' ');
        }
        // the last line's text goes back to spaces, this one's is written
        std::fill_n(Data(), headEnd_, u' ');
        std::fill_n(Data() + tailStart_, tailEnd_ - tailStart_, u' ');
        const QStringView head = line.Head();
        const QStringView tail = line.Tail();
        headEnd_ = head.size();
        tailStart_ = size - tail.size();
        tailEnd_ = size;
        std::copy_n(head.utf16(), head.size(), Data());
        std::copy_n(tail.utf16(), tail.size(), Data() + tailStart_);
        return QStringView(buffer_).first(size);
    }

private:
    char16_t *Data() { return reinterpret_cast<char16_t *>(buffer_.data()); }

    QString buffer_; // spaces, but for the text of the line built last
    qsizetype headEnd_ = 0;
    qsizetype tailStart_ = 0;
    qsizetype tailEnd_ = 0;
};

// Sorts entries that are not in order already, the costly case: each comparison builds
// both its lines (in builders that keep their spaces, so only their text is written).
void SortOutOfOrder(std::vector<FilmList::Entry> &entries)
{
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    LineBuilder left;
    LineBuilder right;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return FilmList::Less(left.Build(entries[a].line), right.Build(entries[b].line));
    });
    std::vector<FilmList::Entry> sorted;
    sorted.reserve(entries.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

bool EntriesInOrder(const std::vector<FilmList::Entry> &entries)
{
    if (entries.empty())
        return true;
    // each line is built once, by the builder its neighbour does not use
    LineBuilder builders[2];
    QStringView previous = builders[0].Build(entries.front().line);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const QStringView current = builders[i % 2].Build(entries[i].line);
        if (FilmList::Less(current, previous))
            return false;
        previous = current;
    }
    return true;
}

} // namespace

// ---- PackedLine ----------------------------------------------------------------------

template <typename Char>
std::pair<qsizetype, qsizetype> PackedLine::LongestRun(const Char *text, qsizetype size)
{
    // Looked at a word of 8 bytes at a time: a run of kMinRun spaces holds whole words
    // of spaces wherever the words start, so only those are followed up, and the
    // thousands of spaces of a spacer go by four words at a time.
    constexpr qsizetype perWord = 8 / sizeof(Char);
    static_assert(kMinRun >= 2 * perWord);
    const auto spaces = [text](qsizetype at) {
        std::uint64_t word;
        std::memcpy(&word, text + at, 8);
        return word == kSpaces<Char>;
    };
    qsizetype bestAt = 0;
    qsizetype bestLength = 0;
    qsizetype i = 0;
    while (i + perWord <= size) {
        if (!spaces(i)) {
            i += perWord;
            continue;
        }
        qsizetype start = i;
        while (start > 0 && text[start - 1] == Char(' '))
            --start;
        qsizetype stop = i + perWord;
        const Char *const blank = Blank<Char>().data();
        while (stop + kBlankLength <= size && std::memcmp(text + stop, blank, kBlankLength * sizeof(Char)) == 0)
            stop += kBlankLength;
        while (stop + perWord <= size && spaces(stop))
            stop += perWord;
        while (stop < size && text[stop] == Char(' '))
            ++stop;
        if (stop - start > bestLength) {
            bestAt = start;
            bestLength = stop - start;
        }
        i = stop;
    }
    if (bestLength < kMinRun)
        return {0, 0};
    return {bestAt, bestLength};
}

template std::pair<qsizetype, qsizetype> PackedLine::LongestRun(const char *, qsizetype);
template std::pair<qsizetype, qsizetype> PackedLine::LongestRun(const char16_t *, qsizetype);

PackedLine::PackedLine(QStringView line)
{
    const auto [at, length] = LongestRun(line.utf16(), line.size());
    if (length == 0) {
        text_ = line.toString();
        return;
    }
    text_.reserve(line.size() - length);
    text_ += line.first(at);
    text_ += line.sliced(at + length);
    runAt_ = at;
    runLength_ = length;
}

PackedLine::PackedLine(QString text, qsizetype runAt, qsizetype runLength)
    : text_(std::move(text))
    , runAt_(runLength > 0 ? runAt : 0)
    , runLength_(runLength)
{
}

QString PackedLine::Mid(qsizetype from, qsizetype n) const
{
    from = std::clamp(from, qsizetype(0), size());
    n = std::clamp(n, qsizetype(0), size() - from);
    if (runLength_ == 0)
        return text_.mid(from, n);
    QString out(n, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const char16_t *src = QStringView(text_).utf16();
    const qsizetype stop = from + n;
    const qsizetype runEnd = runAt_ + runLength_;
    // head [0, runAt), run [runAt, runEnd), tail [runEnd, size) of the whole line
    if (from < runAt_) {
        const qsizetype k = std::min(stop, runAt_) - from;
        dst = std::copy_n(src + from, k, dst);
    }
    if (from < runEnd && stop > runAt_) {
        const qsizetype k = std::min(stop, runEnd) - std::max(from, runAt_);
        dst = std::fill_n(dst, k, u' ');
    }
    if (stop > runEnd) {
        const qsizetype start = std::max(from, runEnd);
        std::copy_n(src + start - runLength_, stop - start, dst);
    }
    return out;
}

bool PackedLine::MidEquals(qsizetype from, qsizetype n, QStringView text) const
{
    from = std::clamp(from, qsizetype(0), size());
    const qsizetype length = std::clamp(n, qsizetype(0), size() - from);
    if (length != text.size())
        return false;
    const QStringView head = Head();
    const qsizetype runEnd = runAt_ + runLength_;
    qsizetype at = from; // position in the line
    qsizetype k = 0;     // position in text
    if (at < runAt_) {
        const qsizetype m = std::min(runAt_ - at, length);
        if (head.sliced(at, m) != text.first(m))
            return false;
        at += m;
        k += m;
    }
    if (k < length && at < runEnd) {
        const qsizetype m = std::min(runEnd - at, length - k);
        const QStringView spaces = text.sliced(k, m);
        if (!std::all_of(spaces.begin(), spaces.end(), [](QChar c) { return c == u' '; }))
            return false;
        at += m;
        k += m;
    }
    return k == length || Tail().sliced(at - runEnd, length - k) == text.sliced(k);
}

QString PackedLine::ToString() const
{
    return runLength_ == 0 ? text_ : Mid(0, size());
}

// ---- FilmList ------------------------------------------------------------------------

FilmList::FilmList(QObject *parent)
    : QAbstractListModel(parent)
{
}

int FilmList::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return Count();
}

QVariant FilmList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &row = entries_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return Visible(row.line.Mid(0, kVisibleMax));
    case Qt::CheckStateRole:
        return row.checked ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool FilmList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    SetChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags FilmList::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

int FilmList::Add(const QString &line)
{
    // after its equals, so that rows which compare equal keep the order they came in
    LineBuilder builder;
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), line, [&builder](const QString &l, const Entry &e) {
        return Less(l, builder.Build(e.line));
    });
    const int row = int(at - entries_.begin());
    beginInsertRows({}, row, row);
    entries_.insert(at, Entry{PackedLine(line), false});
    endInsertRows();
    return row;
}

bool FilmList::Put(int i, const QString &line)
{
    if (i < 0 || i >= Count())
        return false;
    entries_[std::size_t(i)].line = PackedLine(line);
    // the row stays where it is: the list is still in order if its neighbours allow it
    if (sorted_) {
        LineBuilder builder;
        const std::size_t row = std::size_t(i);
        sorted_ = (row == 0 || !Less(line, builder.Build(entries_[row - 1].line)))
            && (row + 1 == entries_.size() || !Less(builder.Build(entries_[row + 1].line), line));
    }
    const QModelIndex idx = index(i);
    Q_EMIT dataChanged(idx, idx, {Qt::DisplayRole});
    return true;
}

bool FilmList::Delete(int i)
{
    if (i < 0 || i >= Count())
        return false;
    beginRemoveRows({}, i, i);
    if (entries_[std::size_t(i)].checked)
        --checkedCount_;
    entries_.erase(entries_.begin() + i);
    endRemoveRows();
    return true;
}

void FilmList::Clear()
{
    Assign(std::vector<Entry>(), true);
}

void FilmList::SetChecked(int i, bool checked)
{
    Entry &row = entries_.at(std::size_t(i));
    if (row.checked == checked)
        return;
    row.checked = checked;
    checkedCount_ += checked ? 1 : -1;
    const QModelIndex idx = index(i);
    Q_EMIT dataChanged(idx, idx, {Qt::CheckStateRole});
}

void FilmList::Assign(const std::vector<Row> &rows)
{
    std::vector<Entry> entries;
    entries.reserve(rows.size());
    for (const Row &row : rows)
        entries.push_back({PackedLine(row.line), row.checked});
    Sort(entries);
    Assign(std::move(entries), true);
}

void FilmList::Assign(std::vector<Entry> entries, bool sorted)
{
    beginResetModel();
    entries_ = std::move(entries);
    checkedCount_ = int(std::count_if(entries_.begin(), entries_.end(), [](const Entry &e) { return e.checked; }));
    sorted_ = sorted;
    endResetModel();
}

std::vector<FilmList::Row> FilmList::Rows() const
{
    std::vector<Row> rows;
    rows.reserve(entries_.size());
    for (const Entry &e : entries_)
        rows.push_back({e.line.ToString(), e.checked});
    return rows;
}

bool FilmList::InOrder() const
{
    if (!sorted_)
        sorted_ = EntriesInOrder(entries_);
    return sorted_;
}

bool FilmList::Less(QStringView a, QStringView b)
{
    return Collator().compare(a, b) < 0;
}

void FilmList::Sort(std::vector<Entry> &entries)
{
    // a list that was saved by us, or only ticked since, is in order already
    if (!EntriesInOrder(entries))
        SortOutOfOrder(entries);
}

QString FilmList::Visible(QStringView line)
{
    QStringView shown = line.first(qMin(line.size(), kVisibleMax));
    while (!shown.isEmpty() && shown.back() == u' ')
        shown.chop(1);
    return shown.toString();
}
