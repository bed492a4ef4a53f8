#pragma once

#include <QPointer>
#include <QWidget>

class QLayout;

// The 3-pixel bar between the list and the pane on its right. Dragging it with the left
// button shows a dotted line at the new boundary; on release the pane takes the new
// width. The pane keeps at least kMinSize pixels, and so does the list; a width of
// kMinSize or less shuts the pane to width 0, and the bar can drag it open again.
// Escape during a drag cancels it.
class PaneSplitter : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinSize = 30;

    explicit PaneSplitter(QWidget *parent = nullptr);

    // The pane whose width the bar controls; it sits right of the bar in the same row.
    void SetPane(QWidget *pane);
    [[nodiscard]] QWidget *Pane() const { return pane_; }

Q_SIGNALS:
    // After the pane has taken its new width, and once more when a drag ends.
    void Moved();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    [[nodiscard]] QLayout *Row() const;
    [[nodiscard]] int MaxPaneWidth() const;
    [[nodiscard]] int PaneWidthAt(qreal globalX) const;
    void ShowLine();
    void EndDrag();

    QPointer<QWidget> pane_;
    QPointer<QWidget> line_;
    bool dragging_ = false;
    qreal downX_ = 0;
    int startWidth_ = 0;
    int maxWidth_ = 0;
    int newWidth_ = 0;
};
