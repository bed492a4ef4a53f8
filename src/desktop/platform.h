#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

// What the program expects of its desktop, in one place: the application's title and
// language, where errors go, the long hints shown in the status bar, and opening an address.

inline constexpr char16_t kApplicationTitle[] = u"Список фильмов";

// Russian whatever the machine's locale: dates and month names (the date picker, the
// calendar) and Qt's own texts (context menus, standard buttons), from the translations
// built into the program, so that every platform shows the same ones. Call once the
// application exists, before the windows are made.
void SpeakRussian();

// Where no box can be shown any more (the display being gone) or no one may be there to
// answer it (the program ends on a signal), an error's text goes to standard error
// instead, until this is called with false. Returns whether it went there already.
bool ReportErrorsOnStandardError(bool on = true);
[[nodiscard]] bool ErrorsGoToStandardError();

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
