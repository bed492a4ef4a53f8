#include "filmlist.h"

#include "collation.h"
#include "cp1251.h"

#include <QByteArray>

#include <algorithm>
#include <numeric>

namespace {

// A line in the code page of the file, which is what the order is defined on, in memory
// kept from one line to the next; its spacer stays a count.
class ByteLine
{
public:
    ByteLine() = default;
    explicit ByteLine(const PackedLine &line) { Set(line); }

    const ByteLine &Set(const PackedLine &line)
    {
        Encode(line.Head(), head_);
        Encode(line.Tail(), tail_);
        spaces_ = line.RunLength();
        return *this;
    }
    const ByteLine &Set(QStringView line)
    {
        Encode(line, head_);
        tail_.truncate(0);
        spaces_ = 0;
        return *this;
    }
    [[nodiscard]] Collation::Line Line() const { return {head_, spaces_, tail_}; }

private:
    static void Encode(QStringView text, QByteArray &out)
    {
        out.truncate(0); // keeps its memory
        Cp1251::EncodeAppend(text, out);
    }

    QByteArray head_;
    qsizetype spaces_ = 0;
    QByteArray tail_;
};

bool Before(const ByteLine &a, const ByteLine &b)
{
    return Collation::Compare(a.Line(), b.Line()) < 0;
}

// Wide enough for any screen; the text past it is never in view.
constexpr qsizetype kVisibleMax = 2048;

// Sorts entries that are not in order already, the costly case: each line is put in the
// code page once, not at each of its comparisons.
void SortOutOfOrder(std::vector<FilmList::Entry> &entries)
{
    std::vector<ByteLine> lines;
    lines.reserve(entries.size());
    for (const FilmList::Entry &e : entries)
        lines.emplace_back(e.line);
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&lines](std::size_t a, std::size_t b) { return Before(lines[a], lines[b]); });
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
    // each line is put in the code page once, in the buffer its neighbour does not use
    ByteLine lines[2];
    lines[0].Set(entries.front().line);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (Before(lines[i % 2].Set(entries[i].line), lines[(i - 1) % 2]))
            return false;
    }
    return true;
}

} // namespace

// ---- FilmList ------------------------------------------------------------------------

FilmList::FilmList(QObject *parent)
    : QAbstractListModel(parent)
{}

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
    PackedLine packed(line);
    const ByteLine bytes(packed);
    ByteLine other;
    const auto at
        = std::upper_bound(entries_.begin(), entries_.end(), bytes,
                           [&other](const ByteLine &l, const Entry &e) { return Before(l, other.Set(e.line)); });
    const int row = int(at - entries_.begin());
    beginInsertRows({}, row, row);
    entries_.insert(at, Entry{std::move(packed), false});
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
        const ByteLine bytes(entries_[std::size_t(i)].line);
        ByteLine other;
        const std::size_t row = std::size_t(i);
        sorted_ = (row == 0 || !Before(bytes, other.Set(entries_[row - 1].line)))
                  && (row + 1 == entries_.size() || !Before(other.Set(entries_[row + 1].line), bytes));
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

QString FilmList::Get(int i) const
{
    Q_ASSERT(Valid(i));
    return Valid(i) ? entries_[std::size_t(i)].line.ToString() : QString();
}

QString FilmList::Mid(int i, qsizetype from, qsizetype n) const
{
    Q_ASSERT(Valid(i));
    return Valid(i) ? entries_[std::size_t(i)].line.Mid(from, n) : QString();
}

bool FilmList::Checked(int i) const
{
    Q_ASSERT(Valid(i));
    return Valid(i) && entries_[std::size_t(i)].checked;
}

void FilmList::SetChecked(int i, bool checked)
{
    Q_ASSERT(Valid(i));
    if (!Valid(i))
        return;
    Entry &row = entries_[std::size_t(i)];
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
    static ByteLine left;
    static ByteLine right;
    return Before(left.Set(a), right.Set(b));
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
