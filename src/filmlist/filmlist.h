#pragma once

#include "packedline.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringView>

#include <vector>

// The films in memory: the sorted entry lines, each with its check mark. This model is
// the only copy; the main window's list shows it.
class FilmList : public QAbstractListModel
{
    Q_OBJECT

public:
    // A row handed in or out whole.
    struct Row {
        QString line;
        bool checked = false;
    };

    explicit FilmList(QObject *parent = nullptr);

    // What QAbstractListModel::index does, without its two virtual calls: a list view asks
    // for every row's index each time it lays the rows out, a million of them after each
    // insert or removal.
    [[nodiscard]] QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;

    [[nodiscard]] int Count() const { return int(lines_.size()); }
    // Rows are counted from 0. A row that does not exist (a number that is no longer
    // valid) reads as an empty, unchecked line in a build of any kind (Get, Mid, Checked);
    // Put, Delete and SetChecked leave the list as it is, and Put and Delete return false.

    // The whole line, built on each call: read a part with Mid where that is enough.
    [[nodiscard]] QString Get(int i) const;
    // Characters [from, from + n) of line i (counted from 0), cut at the line's end.
    [[nodiscard]] QString Mid(int i, qsizetype from, qsizetype n) const;
    // Line i's parts (ParseEntryLine), its title and description each cut to at most
    // `most` characters: only that much of a line of gigabytes is decoded.
    [[nodiscard]] EntryParts Parts(int i, qsizetype most) const;
    int Add(const QString &line); // returns the row it went to
    bool Put(int i, const QString &line);
    bool Delete(int i);
    void Clear();
    [[nodiscard]] bool Checked(int i) const;
    void SetChecked(int i, bool checked);
    [[nodiscard]] int CheckedCount() const { return checkedCount_; }

    // Replace every row at once, put in the list's order: one reset instead of one insert
    // per line.
    void Assign(const std::vector<Row> &rows);
    // sorted: the lines are known to be in the list's order (a loader that sorted them).
    void Assign(PackedLines lines, bool sorted);
    // Every row with its whole line, built on each call.
    [[nodiscard]] std::vector<Row> Rows() const;
    // The rows as they are held, for reading them in place.
    [[nodiscard]] const PackedLines &Lines() const { return lines_; }
    // Whether the rows are in the list's order. Assign(rows) sorts them and Add keeps the
    // order it finds; Put can break it, and so can lines assigned with sorted false, which
    // are taken as they come (lines assigned as sorted are taken at their word).
    [[nodiscard]] bool InOrder() const;

    // The one order of lines, for adding, loading and saving (Collation::Compare on the
    // lines in Windows-1251), the same on every machine.
    [[nodiscard]] static bool Less(QStringView a, QStringView b);
    [[nodiscard]] static bool Less(const PackedLine &a, const PackedLine &b);
    // Stable: lines that compare equal keep their order. Lines in order already (every
    // file the program writes) are only looked at, once each.
    static void Sort(PackedLines &lines);

    // What a row shows: the line up to the spacer; the rest lies beyond the right edge.
    [[nodiscard]] static QString Visible(QStringView line);

private:
    [[nodiscard]] bool Valid(int i) const { return i >= 0 && i < Count(); }

    PackedLines lines_;
    int checkedCount_ = 0;
    // Known to be in order; false until checked after a Put or an Assign of rows.
    mutable bool sorted_ = true;
};
