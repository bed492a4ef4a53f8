#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// What kept the guard of one window per list from being set up, for the window to word:
// what failed, the file or folder it concerns, and the system's reason.
struct GuardFailure {
    enum class Kind {
        None,
        MakeFolder,    // the folder for the locks
        OpenFolder,    // the folder for the locks
        FolderNotOwn,  // the folder is not the user's own
        NoCacheFolder, // the user has no cache folder to keep the locks in
        OpenLock,      // the lock file
        LockNotOwn,    // the lock file is not a file of the user's own
        TakeLock,      // the lock file is open, but cannot be locked
        MakeLock,      // the lock file
        UnknownUser,   // the system does not say which user runs the program
        NameTaken,     // another program has the name the later starts ask at: path
        System,        // only the system's reason
    };
    Kind kind = Kind::None;
    QString path;
    QString why;
};

// What the user is to be told once the list is claimed.
struct GuardProblem {
    enum class Kind {
        None,
        NoLock,       // no lock keeps a second window from opening the list
        NotReachable, // a later start cannot bring this window to the front
    };
    Kind kind = Kind::None;
    QString list;
    GuardFailure failure;
};

// One window per list. The first program started on a list owns it: it holds a lock
// named after the list's identity in a folder of the user's own and listens on a local
// socket (a named pipe on Windows) of the same name. A later start on that list asks the
// owner to bring its window to the front and ends without reading or writing the file.
// Nothing another user can make stands in for either: the folder, the lock and the
// program at the other end of a connection are each checked to be this user's. A lock
// whose program has died (killed, or a power cut) is free again: the system lets go of it
// with the process (an flock on Linux, a file opened without sharing on Windows), so no
// process id, which the system may hand out again, ever decides it.
class ListOwner : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        Owned,      // this program has the list
        HandedOver, // another program has it and brought its window to the front
        Unguarded,  // no lock can be had: Problem() says why, and the program goes on
        NoAnswer,   // another program holds the list but does not answer
    };

    explicit ListOwner(const QString &listPath, QObject *parent = nullptr);
    ~ListOwner() override;

    // Takes the list, or hands the start over to the program that has it.
    Claim ClaimList();

    // Why there is no lock, or why a later start cannot find this window.
    [[nodiscard]] const GuardProblem &Problem() const { return problem_; }

    // What a later start asks of the owner: show the window; false while it cannot
    // (the window is closing), so that the later start waits for the list instead.
    void SetShowWindow(std::function<bool()> show);

private:
    enum class Lock { Taken, Held, Failed };
    enum class Asked { Shown, NotShown, Foreign };

    // Each platform's own half (onewindow_unix.cpp, onewindow_win.cpp). Failures leave
    // their reason in error_.
    Lock TryLock(); // without waiting
    // Listening where later starts look, answering each request of this user's programs
    // with what Shows makes of it.
    bool OpenServer();
    Asked AskOwnerToShow() const;

    void Listen();
    // Whether a request's line asked to show the window, and it was shown.
    [[nodiscard]] bool Shows(const QByteArray &request) const;

    QString listPath_;
    GuardFailure error_;
    GuardProblem problem_;
    struct Impl; // the lock, the server and the names of each platform's own
    std::unique_ptr<Impl> d;
    std::function<bool()> show_;
};

// Restores the window if it is shown but minimised, raises it and gives it the focus, and
// so the dialog that it waits for, if any. False when there is nothing to show (the
// window is not made yet or has closed, and no dialog is open).
bool BringToFront(QWidget *window);
