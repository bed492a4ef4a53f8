#include "panesplitter.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Where the bar will be: drawn over whatever lies there, and blind to the mouse so the
// drag stays with the bar.
class DragLine : public QWidget
{
public:
    explicit DragLine(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("DragLine"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QBrush(palette().color(QPalette::WindowText), Qt::Dense4Pattern));
    }
};

QLayout *LayoutHolding(QLayout *layout, QWidget *widget)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(widget) >= 0)
        return layout;
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout *found = LayoutHolding(layout->itemAt(i)->layout(), widget))
            return found;
    }
    return nullptr;
}

} // namespace

PaneSplitter::PaneSplitter(QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(3);
    setCursor(Qt::SplitHCursor);
}

void PaneSplitter::SetPane(QWidget *pane)
{
    pane_ = pane;
}

QLayout *PaneSplitter::Row() const
{
    return parentWidget() ? LayoutHolding(parentWidget()->layout(), const_cast<PaneSplitter *>(this)) : nullptr;
}

int PaneSplitter::MaxPaneWidth() const
{
    // The list must keep kMinSize; the controls beside it that keep their own width (the
    // tool bar, this bar) take theirs, and what is left may go to the pane.
    QLayout *row = Row();
    if (!row)
        return parentWidget() ? parentWidget()->width() - kMinSize - width() : 0;
    int sides = 0;
    for (int i = 0; i < row->count(); ++i) {
        QWidget *w = row->itemAt(i)->widget();
        if (w && w != pane_ && !w->isHidden() && w->minimumWidth() == w->maximumWidth())
            sides += w->width();
    }
    return row->contentsRect().width() - kMinSize - sides;
}

int PaneSplitter::PaneWidthAt(qreal globalX) const
{
    // moving the bar to the left widens the pane on its right
    const int wanted = startWidth_ - qRound(globalX - downX_);
    const int held = wanted < kMinSize ? kMinSize : wanted > maxWidth_ ? maxWidth_ : wanted;
    return held <= kMinSize ? 0 : held;
}

void PaneSplitter::ShowLine()
{
    if (!line_ || line_->parentWidget() != parentWidget())
        line_ = new DragLine(parentWidget());
    line_->setGeometry(x() + startWidth_ - newWidth_, y(), width(), height());
    line_->raise();
    line_->show();
}

void PaneSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || dragging_ || !pane_ || pane_->isHidden() || !parentWidget()) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    downX_ = event->globalPosition().x();
    startWidth_ = pane_->width();
    maxWidth_ = MaxPaneWidth();
    newWidth_ = startWidth_;
    ShowLine();
    // Escape must reach the bar wherever the focus is
    grabKeyboard();
}

void PaneSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    newWidth_ = PaneWidthAt(event->globalPosition().x());
    ShowLine();
}

void PaneSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    newWidth_ = PaneWidthAt(event->globalPosition().x());
    const bool resized = pane_ && newWidth_ != startWidth_;
    EndDrag();
    if (resized) {
        pane_->setFixedWidth(newWidth_);
        // lay the row out now, so that whoever hears Moved sees the pane where it is
        if (QLayout *row = Row())
            row->activate();
        Q_EMIT Moved();
    }
    Q_EMIT Moved();
}

void PaneSplitter::keyPressEvent(QKeyEvent *event)
{
    if (dragging_ && event->key() == Qt::Key_Escape) {
        EndDrag();
        Q_EMIT Moved();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PaneSplitter::EndDrag()
{
    dragging_ = false;
    releaseKeyboard();
    if (line_)
        line_->hide();
}
