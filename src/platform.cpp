/*
 * Keeps the desktop-facing helpers: font and label sizing, the error box, hint texts, opening
 * addresses and saving when the session ends. Opening an address goes first to the replaceable
 * function held by Opener(), then to the system. The session-end code calls one save function from
 * two sides, the session manager's request and a termination signal, which travels over a socket
 * pair into the event loop.
 */
#include "platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QUrl>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#endif

namespace {

AddressOpener &Opener()
{
    static AddressOpener opener;
    return opener;
}

} // namespace

QFont ArialOfHeight(int cellHeight)
{
    QFont font(QStringLiteral("Arial"));
    // Tries pixel sizes downwards until ascent plus descent fits: for 15, if sizes 15 and 14
    // measure taller than 15, 13 is tried next. If nothing fits, size 2 remains.
    for (int size = cellHeight; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= cellHeight)
            break;
    }
    return font;
}

QFont WindowFont()
{
    return ArialOfHeight(15);
}

void AutoSizeLabels(QWidget *window)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->parentWidget() && label->parentWidget()->layout())
            continue; // a layout sizes it
        // With a parent 200 wide inside (right edge 199) and the label at x 20, room is 179. A
        // label without a parent has its own width as room, so it only grows taller.
        if (label->wordWrap()) {
            // a wider font first takes the room beside the label, so that the lines it
            // adds run onto nothing below
            const int room = label->parentWidget() ? label->parentWidget()->contentsRect().right() - label->x()
                                                   : label->width();
            while (label->heightForWidth(label->width()) > label->height() && label->width() < room)
                label->resize(label->width() + 1, label->height());
            label->resize(label->width(), qMax(label->height(), label->heightForWidth(label->width())));
        } else {
            // Only ever enlarges: a label drawn bigger than its text keeps its size.
            label->resize(label->sizeHint().expandedTo(label->size()));
        }
    }
}

#ifdef Q_OS_UNIX
namespace {

// A signal handler may only write to a descriptor; the event loop reads the other end.
int signalSockets[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalSockets[0], &byte, 1);
}

} // namespace
#endif

void SaveOnSessionEnd(QObject *context, std::function<bool()> save)
{
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, context, [save](QSessionManager &manager) {
        if (!save() && manager.allowsInteraction())
            manager.cancel();
    });
#endif
#ifdef Q_OS_UNIX
    // The sockets and the notifier come before the handlers, so that no handler writes to
    // descriptor -1. On failure the signals keep their present action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [save] {
        char byte;
        // Takes the byte out, or the notifier would fire again for the same signal.
        [[maybe_unused]] const auto read = ::read(signalSockets[1], &byte, 1);
        // exit(), not quit(): quit() would close the window first, which saves once more.
        if (save())
            QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
#endif
}

QString WithFullStop(QString text)
{
    // The empty check comes first because back() needs a character.
    if (!text.isEmpty() && text.back() > u'.')
        text += u'.';
    return text;
}

void ShowErrorBox(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QString::fromUtf16(kApplicationTitle), WithFullStop(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

QString LongHint(const QString &hint)
{
    // Only the first bar splits: "a|b|c" gives "b|c".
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
    // Kept in a variable because utf16() points into it during the call.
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
