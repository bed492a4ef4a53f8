#pragma once

#include "titlesearch.h"

#include <QElapsedTimer>
#include <QListView>

class FilmList;

// The films' rows, each with a check box: a press in the check strip flips the row's mark
// (and the second click of a double click flips it back), Space flips the selected row,
// the arrow, page and Home/End keys move the selection, typed characters select the first
// row that begins with them, and any other key leaves the selection as it was. The
// current row is the selected row or none; a key with no row to act on beeps. Every
// selection the user makes (not one made by code) raises Click. Every flip of a mark the
// user asks for, by pointer, key or screen reader, comes out as MarkFlip: the view
// changes no mark itself, so that whoever holds the list can make the flip undoable.
class CheckListBox : public QListView
{
    Q_OBJECT

public:
    explicit CheckListBox(QWidget *parent = nullptr);

    // The list shown; the view reads its lines for typed-ahead selection.
    void SetFilms(FilmList *films);
    // The pause after which typing starts a new prefix.
    void SetTypingPause(std::chrono::milliseconds pause) { typed_.SetPause(pause); }

    [[nodiscard]] int ItemIndex() const;
    // Selects row i and scrolls it into view (-1 selects nothing); raises no Click.
    void SetItemIndex(int i);

    // The size of a row's check box: in proportion to the row's text, or the style's, if larger.
    [[nodiscard]] QSize CheckBoxSize() const;
    // The width of the strip at a row's left in which a press flips the mark.
    [[nodiscard]] int CheckStripWidth() const;

    // The user flips row's mark: raises MarkFlip.
    void Toggle(int row);

Q_SIGNALS:
    void Click();
    void MarkFlip(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyboardSearch(const QString &search) override;
    // Marks change only by our own rules, never through the delegate's editor events.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    // A removed selected row leaves nothing selected, instead of Qt's selecting its neighbour;
    // the keys go on from its place.
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    [[nodiscard]] int RowInStrip(QPoint pos) const;
    // Space ticks the selected film, the moves move, a printable key searches: false for
    // a key the list leaves to the window.
    bool ActOnKey(QKeyEvent *event);
    void MoveInTheList(QKeyEvent *event);
    void SelectNothing();
    // A screen reader is told which row has the focus, if the list has it.
    void TellFocusedRow();

    FilmList *films_ = nullptr;
    // With nothing selected after a delete, the row the deleted film stood in: Down goes on
    // from there. -1 otherwise.
    int place_ = -1;
    TypedPrefix typed_;
    QElapsedTimer clock_;
};
