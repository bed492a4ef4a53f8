#include "onewindow.h"
#include "onewindow_p.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>

namespace {

// The owner may be busy for a while (saving a long list blocks its event loop), or on
// its way out after its window closed; a later start waits this long for either.
constexpr int kWaitForOwnerMs = 30000;

} // namespace

void ListOwner::SetShowWindow(std::function<bool()> show)
{
    show_ = std::move(show);
}

ListOwner::Claim ListOwner::ClaimList()
{
    const QDeadlineTimer deadline(kWaitForOwnerMs);
    for (;;) {
        switch (TryLock()) {
        case Lock::Taken:
            Listen();
            return Claim::Owned;
        case Lock::Failed:
            problem_ = {GuardProblem::Kind::NoLock, listPath_, error_};
            return Claim::Unguarded;
        case Lock::Held:
            break;
        }
        switch (AskOwnerToShow()) {
        case Asked::Shown:
            return Claim::HandedOver;
        case Asked::Foreign: // the lock is this user's, so its program is not the one answering
            return Claim::NoAnswer;
        case Asked::NotShown: // the owner is starting (locked, not yet listening) or ending
            break;
        }
        if (deadline.hasExpired())
            return Claim::NoAnswer;
        QThread::msleep(100);
    }
}

void ListOwner::Listen()
{
    if (!OpenServer())
        problem_ = {GuardProblem::Kind::NotReachable, listPath_, error_};
}

bool ListOwner::Shows(const QByteArray &request) const
{
    return request == kShowRequest && show_ && show_();
}

bool BringToFront(QWidget *window)
{
    bool shown = false;
    if (window != nullptr && window->isVisible()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        ActivateNow(window);
        shown = true;
    }
    // a box the program waits for (an error at start, the information window) stays on top
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        ActivateNow(modal);
        shown = true;
    }
    return shown;
}
