#include "platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QTranslator>
#include <QUrl>

#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>

#include <QWidget>
#endif

namespace {

// Errors go to standard error, where no box can be shown or answered. A plain flag, never
// destroyed: the exit hook of the session's end asks for it after the destructors of
// static objects have run.
constinit bool errorsToStandardError = false;

// A test's stand-in for the desktop's handler of addresses; none: the desktop's own.
AddressOpener &Opener()
{
    static AddressOpener opener;
    return opener;
}

} // namespace

void SpeakRussian()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto *qtTexts = new QTranslator(QCoreApplication::instance());
    if (qtTexts->load(QStringLiteral(":/translations/qtbase_ru.qm")))
        QCoreApplication::installTranslator(qtTexts);
}

bool ReportErrorsOnStandardError(bool on)
{
    return std::exchange(errorsToStandardError, on);
}

bool ErrorsGoToStandardError()
{
    return errorsToStandardError;
}

QString LongHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

void OpenAddress(const QUrl &address, QWidget *owner)
{
    if (const AddressOpener &opener = Opener()) {
        opener(address, owner);
        return;
    }
#ifdef Q_OS_WIN
    // the default action of the shell, as a double click in Explorer would take it
    const HWND window = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
    const QString text = address.toString();
    ShellExecuteW(window, nullptr, reinterpret_cast<const wchar_t *>(text.utf16()), nullptr, nullptr, SW_RESTORE);
#else
    Q_UNUSED(owner)
    QDesktopServices::openUrl(address);
#endif
}

void SetAddressOpener(AddressOpener opener)
{
    Opener() = std::move(opener);
}
