#include "checklistbox.h"

#include "filmlist.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>

namespace {

// Rows as tall as the text and as wide as the view: no horizontal extent, so the part of
// a line beyond the right edge is simply cut off.
class CheckRowDelegate : public QStyledItemDelegate
{
public:
    explicit CheckRowDelegate(CheckListBox *view)
        : QStyledItemDelegate(view)
        , view_(view)
    {}

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {1, option.fontMetrics.height()};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QStyle *style = view_->style();
        const int strip = view_->CheckStripWidth();
        const bool selected = option.state & QStyle::State_Selected;

        QStyleOptionButton check;
        check.initFrom(view_);
        // Each row's box is a box of its own: a style that animates a box's changes by
        // its style object (the themed Windows style does) would otherwise take every
        // row for one box and draw them all alike.
        check.styleObject = nullptr;
        const QSize box = view_->CheckBoxSize();
        check.rect
            = QRect(QPoint(option.rect.left() + 1, option.rect.top() + (option.rect.height() - box.height()) / 2), box);
        check.state = QStyle::State_Enabled
                      | (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On
                                                                                               : QStyle::State_Off);
        DrawCheckBox(check, painter);

        const QRect textRect = option.rect.adjusted(strip, 0, 0, 0);
        // The selection stays as plain to see when the focus is elsewhere, as in the
        // entry panel while a film is being edited.
        const QPalette::ColorGroup group = QPalette::Active;
        if (selected)
            painter->fillRect(textRect, option.palette.brush(group, QPalette::Highlight));
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        painter->drawText(textRect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        if (selected && (option.state & QStyle::State_HasFocus) && view_->hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(view_);
            focus.rect = textRect;
            focus.backgroundColor = option.palette.color(group, QPalette::Highlight);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view_);
        }
    }

private:
    // A themed style may draw its box at the size the theme has it in the screen's pixels,
    // whatever the rectangle: at a scale set for the program alone that box stays small
    // beside the text. Fusion, which draws every box to its rectangle, draws it then.
    void DrawCheckBox(const QStyleOptionButton &check, QPainter *painter) const
    {
        const qreal ratio = painter->device()->devicePixelRatioF();
        const QStyle *style = ratio == 1.0 || FillsItsRectangle(check, ratio) ? view_->style() : Scaling();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, view_);
    }

    QStyle *Scaling() const
    {
        if (!scaling_) {
            scaling_ = QStyleFactory::create(QStringLiteral("Fusion"));
            scaling_->setParent(const_cast<CheckRowDelegate *>(this));
        }
        return scaling_;
    }

    // Whether the style's ticked box, drawn at this pixel ratio, is at least three quarters
    // as tall as its rectangle: how many rows of the rectangle it draws on. Asked once per
    // ratio and style.
    bool FillsItsRectangle(const QStyleOptionButton &check, qreal ratio) const
    {
        if (fills_.ratio == ratio && fills_.style == view_->style())
            return fills_.answer;
        QPixmap probe(check.rect.size() * ratio);
        probe.setDevicePixelRatio(ratio);
        const QColor ground = view_->palette().color(QPalette::Base);
        probe.fill(ground);
        QStyleOptionButton ticked = check;
        ticked.rect = QRect(QPoint(), check.rect.size());
        ticked.state = QStyle::State_Enabled | QStyle::State_On;
        {
            QPainter probePainter(&probe);
            view_->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &ticked, &probePainter, view_);
        }
        const QImage image = probe.toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != ground.rgb()) {
                    ++inked;
                    break;
                }
            }
        }
        fills_ = {ratio, view_->style(), inked * 4 >= image.height() * 3};
        return fills_.answer;
    }

    CheckListBox *view_;
    mutable QStyle *scaling_ = nullptr;
    mutable struct {
        qreal ratio = 0;
        const QStyle *style = nullptr;
        bool answer = true;
    } fills_;
};

} // namespace

CheckListBox::CheckListBox(QWidget *parent)
    : QListView(parent)
{
    setItemDelegate(new CheckRowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
    setVerticalScrollMode(ScrollPerItem);
}

QSize CheckListBox::CheckBoxSize() const
{
    // 13 pixels beside the 15 of a row's text, in the pixels the text is measured in, so
    // that the box grows with the text at any scale: the Windows styles give their
    // box in the screen's own pixels, which a scale set for the program alone leaves as
    // small as ever. A style that draws its box larger keeps its size.
    const int design = qRound(fontMetrics().height() * 13.0 / 15.0);
    return {std::max(style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this), design),
            std::max(style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this), design)};
}

int CheckListBox::CheckStripWidth() const
{
    return CheckBoxSize().width() + 2;
}

int CheckListBox::ItemIndex() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void CheckListBox::SetItemIndex(int i)
{
    if (!model() || !selectionModel())
        return;
    const QModelIndex index = model()->index(i, 0, rootIndex());
    if (!index.isValid()) {
        SelectNothing();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void CheckListBox::SelectNothing()
{
    // No row keeps the focus either: the focus would tell a screen reader that the keys
    // act on a row they do not act on.
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void CheckListBox::Toggle(int row)
{
    if (model() && model()->index(row, 0, rootIndex()).isValid())
        Q_EMIT MarkFlip(row);
}

int CheckListBox::RowInStrip(QPoint pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || pos.x() - visualRect(index).left() >= CheckStripWidth())
        return -1;
    return index.row();
}

void CheckListBox::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !indexAt(event->position().toPoint()).isValid())
        return;
    if (const int row = RowInStrip(event->position().toPoint()); row >= 0)
        Toggle(row);
    Q_EMIT Click();
}

void CheckListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (const int row = RowInStrip(event->position().toPoint()); row >= 0)
        Toggle(row);
}

void CheckListBox::SetFilms(FilmList *films)
{
    films_ = films;
    setModel(films);
}

namespace {

bool MovesInTheList(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

bool TypesText(const QKeyEvent *event)
{
    const QString text = event->text();
    return !text.isEmpty() && text.front().isPrint()
           && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

void CheckListBox::keyPressEvent(QKeyEvent *event)
{
    const int before = ItemIndex();
    if (!ActOnKey(event)) {
        // Shift, Ctrl, function keys and the like select nothing; they go to the window
        event->ignore();
        return;
    }
    event->accept();
    if (ItemIndex() != before)
        Q_EMIT Click();
}

bool CheckListBox::ActOnKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (const int selected = ItemIndex(); selected >= 0)
            Toggle(selected);
        else
            QApplication::beep();
        return true;
    }
    if (MovesInTheList(event->key())) {
        MoveInTheList(event);
        return true;
    }
    if (TypesText(event)) {
        keyboardSearch(event->text());
        return true;
    }
    return false;
}

void CheckListBox::MoveInTheList(QKeyEvent *event)
{
    if (ItemIndex() < 0) {
        // from no row at all, End goes to the last film and every other move to the first;
        // after a delete, Down goes on to the film after the one deleted, Up to the one before
        const bool toEnd = event->key() == Qt::Key_End || event->key() == Qt::Key_PageDown;
        int row = toEnd ? std::numeric_limits<int>::max() : 0;
        if (place_ >= 0 && event->key() == Qt::Key_Down)
            row = place_;
        else if (place_ >= 0 && event->key() == Qt::Key_Up)
            row = place_ - 1;
        if (const int count = model() ? model()->rowCount(rootIndex()) : 0; count > 0)
            selectionModel()->setCurrentIndex(model()->index(std::clamp(row, 0, count - 1), 0, rootIndex()),
                                              QItemSelectionModel::ClearAndSelect);
        return;
    }
    QListView::keyPressEvent(event);
    // a move that only shifts the current row (Ctrl with an arrow) still selects it
    if (const QModelIndex current = currentIndex(); current.isValid() && ItemIndex() != current.row())
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
}

void CheckListBox::keyboardSearch(const QString &search)
{
    if (!films_ || search.isEmpty())
        return;
    if (!clock_.isValid())
        clock_.start();
    const QStringView prefix = typed_.Type(search, std::chrono::milliseconds(clock_.elapsed()));
    // no row begins with what was typed: the selection stays as it is, none included
    if (const int row = FindLineStart(*films_, prefix); row >= 0)
        SetItemIndex(row);
    else
        QApplication::beep();
}

void CheckListBox::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // Every row is as tall as the next, so a changed row moves nothing; QListView would
    // lay out every row after it again, which a tick in a long list pays for.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): QListView's relayout is the one left out
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void CheckListBox::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // before Qt selects the next row and gives it the focus
    if (const int selected = ItemIndex(); selected >= start && selected <= end && selectionModel()) {
        SelectNothing();
        place_ = start;
    } else if (place_ > end) {
        place_ -= end - start + 1;
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void CheckListBox::rowsInserted(const QModelIndex &parent, int start, int end)
{
    if (place_ >= start)
        place_ += end - start + 1;
    QListView::rowsInserted(parent, start, end);
}

void CheckListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // a film selected is where the keys go on from
    if (!selected.isEmpty())
        place_ = -1;
    QListView::selectionChanged(selected, deselected);
}

void CheckListBox::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // Qt makes the first row current, unselected, where there is none: the first Down
    // would then go to the second film.
    if (ItemIndex() < 0) {
        if (currentIndex().isValid())
            SelectNothing();
        return;
    }
    // The list's focus names the row the keys act on: told after the list's own focus
    // event, which comes once this handler has returned.
    QMetaObject::invokeMethod(this, &CheckListBox::TellFocusedRow, Qt::QueuedConnection);
}

void CheckListBox::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // QListView would tell the focus of the new row even while the keyboard is in another
    // window, as when the search window selects a film.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): QListView's focus event is the one left out
    QAbstractItemView::currentChanged(current, previous);
    TellFocusedRow();
}

void CheckListBox::TellFocusedRow()
{
    // The row Qt makes current, unselected, as the list takes the focus with none is not
    // the one the keys act on: only the selected row is told.
    if (!QAccessible::isActive() || !hasFocus() || !currentIndex().isValid() || ItemIndex() != currentIndex().row())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(currentIndex().row());
    QAccessible::updateAccessibility(&focus);
}

bool CheckListBox::edit(const QModelIndex &, EditTrigger, QEvent *)
{
    return false;
}
