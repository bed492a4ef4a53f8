#pragma once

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
    struct Row {
        QString line;
        bool checked = false;
    };

    // The whole line; the display text is only the part in view.
    static constexpr int LineRole = Qt::UserRole;

    explicit FilmList(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;

    [[nodiscard]] int Count() const { return int(rows_.size()); }
    [[nodiscard]] const QString &Get(int i) const { return rows_.at(std::size_t(i)).line; }
    int Add(const QString &line); // returns the row it went to
    bool Put(int i, const QString &line);
    bool Delete(int i);
    void Clear();
    [[nodiscard]] bool Checked(int i) const { return rows_.at(std::size_t(i)).checked; }
    void SetChecked(int i, bool checked);
    [[nodiscard]] int CheckedCount() const { return checkedCount_; }

    // Replaces every row at once, for loading: one reset instead of one insert per line.
    void Assign(std::vector<Row> rows);
    [[nodiscard]] const std::vector<Row> &Rows() const { return rows_; }

    // The one order of lines, for adding, loading and saving: case-insensitive, spaces and
    // punctuation counted, Latin before Cyrillic, the same on every machine. The check
    // mask is matched to lines by this order, so it must not follow the user's locale.
    [[nodiscard]] static bool Less(QStringView a, QStringView b);
    // Stable: lines that compare equal keep their order.
    static void Sort(std::vector<Row> &rows);

    // What a row shows: the line up to the spacer; the rest lies beyond the right edge.
    [[nodiscard]] static QString Visible(QStringView line);

private:
    std::vector<Row> rows_;
    int checkedCount_ = 0;
};
