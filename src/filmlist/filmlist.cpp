/*
 * Keeps a list of films as a checkable Qt list model, holding the lines as packed Windows-1251
 * bytes and turning them into text only when asked. Text handed in is encoded first, so what is
 * stored and compared is what the code page can hold. Edits go through the model's insert, remove,
 * change or reset notifications, and the count of ticked rows is kept in step with them. Whether
 * the lines are in collation order is remembered in a flag, which lets InOrder answer without a
 * scan while it is true.
 */
#include "filmlist.h"

#include "collation.h"
#include "cp1251.h"

namespace {

// Wide enough for any screen; the text past it is never in view.
constexpr qsizetype kVisibleMax = 2048;

// A line handed in as text, as the list holds it.
PackedLine Unpacked(const QByteArray &bytes)
{
    return PackedLine(bytes, 0, {});
}

} // namespace

// ---- FilmList ------------------------------------------------------------------------

FilmList::FilmList(QObject *parent)
    : QAbstractListModel(parent)
{}

QModelIndex FilmList::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || column != 0 || !Valid(row))
        return {};
    return createIndex(row, column);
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
    switch (role) {
    case Qt::DisplayRole:
        // Only the first kVisibleMax characters are asked for, so a huge description is not turned
        // into text for each repaint.
        return Visible(lines_[index.row()].Mid(0, kVisibleMax));
    case Qt::CheckStateRole:
        return lines_.Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool FilmList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // A partly checked value counts as unchecked.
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
    const QByteArray bytes = Cp1251::Encode(line);
    const PackedLine added = Unpacked(bytes);
    // after its equals, so that rows which compare equal keep the order they came in
    int low = 0;
    int high = Count();
    // Finds the first row that sorts after the new line. With rows A, B, B, C and a new B: middle
    // 2 is not greater, so low becomes 3; middle 3 is greater, so high becomes 3, and B goes in at
    // 3.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (Less(added, lines_[middle]))
            high = middle;
        else
            low = middle + 1;
    }
    beginInsertRows({}, low, low);
    lines_.Insert(low, bytes);
    endInsertRows();
    return low;
}

bool FilmList::Put(int i, const QString &line)
{
    if (!Valid(i))
        return false;
    const QByteArray bytes = Cp1251::Encode(line);
    lines_.Replace(i, bytes);
    // the row stays where it is: the list is still in order if its neighbours allow it
    if (sorted_) {
        const PackedLine put = Unpacked(bytes);
        // Equal neighbours count as in order. Putting F in the middle of A, C, E clears the flag,
        // since E sorts before F.
        sorted_ = (i == 0 || !Less(put, lines_[i - 1])) && (i + 1 == Count() || !Less(lines_[i + 1], put));
    }
    const QModelIndex idx = index(i);
    Q_EMIT dataChanged(idx, idx, {Qt::DisplayRole});
    return true;
}

bool FilmList::Delete(int i)
{
    if (!Valid(i))
        return false;
    beginRemoveRows({}, i, i);
    // The tick is read before the row goes; afterwards i would name the next row or none.
    if (lines_.Checked(i))
        --checkedCount_;
    lines_.Remove(i);
    endRemoveRows();
    return true;
}

void FilmList::Clear()
{
    Assign(PackedLines(), true);
}

QString FilmList::Get(int i) const
{
    return Valid(i) ? lines_[i].ToString() : QString();
}

QString FilmList::Mid(int i, qsizetype from, qsizetype n) const
{
    return Valid(i) ? lines_[i].Mid(from, n) : QString();
}

EntryParts FilmList::Parts(int i, qsizetype most) const
{
    // A row out of range gives empty parts, with the date text "..".
    if (!Valid(i))
        return ParseEntryLine(QStringView());
    const PackedLine line = lines_[i];
    const auto mid = [&line](qsizetype from, qsizetype n) { return line.Mid(from, n); };
    return ParseEntryLine(line.size(), line.IndexOf("opis:"), mid, most);
}

bool FilmList::Checked(int i) const
{
    return Valid(i) && lines_.Checked(i);
}

void FilmList::SetChecked(int i, bool checked)
{
    // Leaving early on an unchanged tick keeps the count from moving twice for one row.
    if (!Valid(i) || lines_.Checked(i) == checked)
        return;
    lines_.SetChecked(i, checked);
    checkedCount_ += checked ? 1 : -1;
    const QModelIndex idx = index(i);
    Q_EMIT dataChanged(idx, idx, {Qt::CheckStateRole});
}

void FilmList::Assign(const std::vector<Row> &rows)
{
    PackedLines lines;
    for (const Row &row : rows)
        lines.Append(Cp1251::Encode(row.line), row.checked);
    Sort(lines);
    Assign(std::move(lines), true);
}

// The caller vouches for the order: true is taken unchecked, while false only makes InOrder look
// for itself.
void FilmList::Assign(PackedLines lines, bool sorted)
{
    beginResetModel();
    lines_ = std::move(lines);
    checkedCount_ = 0;
    for (qsizetype i = 0; i < lines_.size(); ++i)
        checkedCount_ += lines_.Checked(i);
    sorted_ = sorted;
    endResetModel();
}

std::vector<FilmList::Row> FilmList::Rows() const
{
    std::vector<Row> rows;
    rows.reserve(std::size_t(Count()));
    for (qsizetype i = 0; i < lines_.size(); ++i)
        rows.push_back({lines_[i].ToString(), lines_.Checked(i)});
    return rows;
}

bool FilmList::InOrder() const
{
    // Only a true answer is kept. Deleting B from B, A, C restores the order without touching the
    // flag, so a false one is checked anew.
    if (!sorted_)
        sorted_ = lines_.Sorted([](const PackedLine &a, const PackedLine &b) { return Less(a, b); });
    return sorted_;
}

bool FilmList::Less(QStringView a, QStringView b)
{
    return Collation::Compare(Cp1251::Encode(a), Cp1251::Encode(b)) < 0;
}

bool FilmList::Less(const PackedLine &a, const PackedLine &b)
{
    return Collation::Compare(a.Collated(), b.Collated()) < 0;
}

void FilmList::Sort(PackedLines &lines)
{
    const auto less = [](const PackedLine &a, const PackedLine &b) { return Less(a, b); };
    // a list that was saved by us, or only ticked since, is in order already
    if (!lines.Sorted(less))
        lines.Sort(less);
}

QString FilmList::Visible(QStringView line)
{
    // The cut comes before the trim. A composed line with a 10-character title has 24 characters
    // before its spacer; the cut at 2048 falls inside the spacer, and dropping the 2024 spaces
    // left shows just date and title.
    QStringView shown = line.first(qMin(line.size(), kVisibleMax));
    while (!shown.isEmpty() && shown.back() == u' ')
        shown.chop(1);
    return shown.toString();
}
