#pragma once

#include <QFont>
#include <QObject>
#include <QString>

#include <functional>

class QUrl;
class QWidget;

// What the program expects of its desktop, in one place: the application's title and
// font, its error box, the long hints shown in the status bar, and opening an address.

inline constexpr char16_t kApplicationTitle[] = u"Список фильмов";

// Arial whose lines are cellHeight pixels high (ascent + descent), the way Windows
// measures a font's height; fonts-liberation2 supplies a metric-compatible Arial on Linux.
[[nodiscard]] QFont ArialOfHeight(int cellHeight);
// The windows' font: Arial, 15 pixels high.
[[nodiscard]] QFont WindowFont();

// Labels size themselves to their text where they stand, as Windows labels do, so that
// a font a little wider than the one the layout was drawn with cuts no caption short.
// A word-wrapped label widens into the room beside it before it grows taller.
void AutoSizeLabels(QWidget *window);

// "Text" gets its full stop when its last character sorts after ".", so a text that ends
// in a letter or a digit gets one and one that ends in "." or ")" does not.
[[nodiscard]] QString WithFullStop(QString text);

// The application's error box: critical icon, one OK button, the application title as
// caption. Modal; returns when the user has pressed OK.
void ShowErrorBox(const QString &text);

// Where no box can be shown any more, the display being gone, an error's text goes to
// standard error instead, for the rest of the run.
void ReportErrorsOnStandardError();

// A hint is "short|long"; the status bar shows the long part. A hint without a bar is
// long as a whole.
[[nodiscard]] QString LongHint(const QString &hint);

// Hands an address to the desktop's default handler for it (the browser, for a web
// page), on behalf of the owner window. Whether anything opened it is not reported.
void OpenAddress(const QUrl &address, QWidget *owner);

// Tests put their own opener here so that no browser starts; an empty one puts the
// desktop's back.
using AddressOpener = std::function<void(const QUrl &address, QWidget *owner)>;
void SetAddressOpener(AddressOpener opener);

// Follows the pointer across the program's windows and reports when the control under
// it may have changed; tooltips and Qt's own status tips are switched off, since the
// program shows hints only in its status bar.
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
