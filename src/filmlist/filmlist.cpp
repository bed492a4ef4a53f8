#include "filmlist.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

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

} // namespace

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
    const Row &row = rows_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return Visible(row.line);
    case LineRole:
        return row.line;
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
    const auto at = std::upper_bound(rows_.begin(), rows_.end(), line,
                                     [](const QString &l, const Row &r) { return Less(l, r.line); });
    const int row = int(at - rows_.begin());
    beginInsertRows({}, row, row);
    rows_.insert(at, Row{line, false});
    endInsertRows();
    return row;
}

bool FilmList::Put(int i, const QString &line)
{
    if (i < 0 || i >= Count())
        return false;
    rows_[std::size_t(i)].line = line;
    const QModelIndex idx = index(i);
    Q_EMIT dataChanged(idx, idx, {Qt::DisplayRole});
    return true;
}

bool FilmList::Delete(int i)
{
    if (i < 0 || i >= Count())
        return false;
    beginRemoveRows({}, i, i);
    if (rows_[std::size_t(i)].checked)
        --checkedCount_;
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
    return true;
}

void FilmList::Clear()
{
    Assign({});
}

void FilmList::SetChecked(int i, bool checked)
{
    Row &row = rows_.at(std::size_t(i));
    if (row.checked == checked)
        return;
    row.checked = checked;
    checkedCount_ += checked ? 1 : -1;
    const QModelIndex idx = index(i);
    Q_EMIT dataChanged(idx, idx, {Qt::CheckStateRole});
}

void FilmList::Assign(std::vector<Row> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    checkedCount_ = int(std::count_if(rows_.begin(), rows_.end(), [](const Row &r) { return r.checked; }));
    endResetModel();
}

bool FilmList::Less(QStringView a, QStringView b)
{
    return Collator().compare(a, b) < 0;
}

void FilmList::Sort(std::vector<Row> &rows)
{
    const auto less = [](const Row &a, const Row &b) { return Less(a.line, b.line); };
    // a list that was loaded and only ticked is in order already
    if (!std::is_sorted(rows.begin(), rows.end(), less))
        std::stable_sort(rows.begin(), rows.end(), less);
}

QString FilmList::Visible(QStringView line)
{
    QStringView shown = line.first(qMin(line.size(), kVisibleMax));
    while (!shown.isEmpty() && shown.back() == u' ')
        shown.chop(1);
    return shown.toString();
}
