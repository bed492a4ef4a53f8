#pragma once

#include <QObject>
#include <QString>

// Follows the pointer across the program's windows and reports when the control under it
// may have changed; tooltips and Qt's own status tips are switched off, since the program
// shows hints only in its status bar.
class HintTracker : public QObject
{
    Q_OBJECT

public:
    explicit HintTracker(QObject *parent = nullptr);

    // The long hint of the control under the pointer, or of its nearest enclosing
    // control that has one; empty when there is none.
    [[nodiscard]] static QString CurrentLongHint();

Q_SIGNALS:
    void PointerMoved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
