#include "filmlist.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace {

const QCollator &Collator()
{
    static const QCollator collator = [] {
        // ICU's English (root) order puts Latin before Cyrillic, the order of the lines in
        // list files; Russian would put Cyrillic first.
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
    LineBuilder builder;
    const auto at
        = std::upper_bound(entries_.begin(), entries_.end(), line,
                           [&builder](const QString &l, const Entry &e) { return Less(l, builder.Build(e.line)); });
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
