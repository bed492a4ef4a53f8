#pragma once

#include <QElapsedTimer>
#include <QListView>

// A list of rows with a check box each, behaving as the Windows check list box that
// existing users know: a press in the check strip flips the mark (and the second click
// of a double click flips it back), Space flips the selected row, typed characters
// select the first row that begins with them, and every selection the user makes (not
// one made by code) raises Click.
class CheckListBox : public QListView
{
    Q_OBJECT

public:
    static constexpr int kTypingPauseMs = 500;

    explicit CheckListBox(QWidget *parent = nullptr);

    [[nodiscard]] int ItemIndex() const;
    // Selects row i and scrolls it into view (-1 selects nothing); raises no Click.
    void SetItemIndex(int i);

    // The width of the strip at a row's left in which a press flips the mark.
    [[nodiscard]] int CheckStripWidth() const;

Q_SIGNALS:
    void Click();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyboardSearch(const QString &search) override;
    // Marks change only by our own rules, never through the delegate's editor events.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    // A removed selected row leaves nothing selected, instead of Qt's selecting its neighbour.
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    void Toggle(int row);
    [[nodiscard]] int RowInStrip(QPoint pos) const;

    QString typed_;
    QElapsedTimer sinceLastKey_;
};
