#pragma once

#include <QFont>
#include <QObject>
#include <QScrollArea>
#include <QString>

class QWidget;

// What the windows are made with: their font, labels as large as their text, every window
// kept on the screen, and the application's error box.

// The largest Arial whose height is at most cellHeight pixels: a font's height is its
// ascent plus its descent. fonts-liberation2 supplies a metric-compatible Arial on Linux.
[[nodiscard]] QFont ArialOfHeight(int cellHeight);
// That Arial at the widest stretch, from 100 down to just above QFont::UltraCondensed, at
// which text fits width; the narrowest where none does.
[[nodiscard]] QFont ArialFitting(int cellHeight, const QString &text, int width);
// The windows' font: Arial, 15 pixels high.
[[nodiscard]] QFont WindowFont();

// A label is at least as large as its text, its top left corner where the layout put it,
// so that a font a little wider than the one the layout was drawn with cuts no caption
// short. A word-wrapped label widens into the room beside it before it grows taller.
void AutoSizeLabels(QWidget *window);

// From now on every window and popup of the program keeps its frame within the available
// area of its screen: one shown where its frame would leave that area (a small or highly
// scaled screen) is moved in as little as it takes, and made smaller when it is larger than
// the area: not below its minimum, unless its client area is a ClientScrollArea, which then
// scrolls. A window whose frame the window manager draws after it is shown is looked at
// again once the frame is there. Elsewhere it stays where it was put.
void KeepWindowsOnScreen();

// A window's client area that scrolls only where the screen is too small for the window:
// it asks for as much room as its contents need, and where the window keeper finds no such
// room on the screen it makes do with the room there is, and what it cannot show scrolls.
class ClientScrollArea final : public QScrollArea
{
    Q_OBJECT

public:
    explicit ClientScrollArea(QWidget *parent = nullptr);

    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QSize sizeHint() const override;
    // The most the area may ask for; by default its contents' whole size.
    void SetRoom(QSize room);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] QSize Bounded(QSize contents) const;
    void BringIntoView(QWidget *control);

    QSize room_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

// "Text" gets its full stop when its last character sorts after ".", so a text that ends
// in a letter or a digit gets one and one that ends in "." or ")" does not.
[[nodiscard]] QString WithFullStop(QString text);

// The application's error box: critical icon, one OK button, the application title as
// caption. Modal; returns when the user has pressed OK.
void ShowErrorBox(const QString &text);
