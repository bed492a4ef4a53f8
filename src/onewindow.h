#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;
class QWidget;

// One window per list. The first program started on a list owns it: it holds a lock
// named after the list in the user's runtime folder and listens on a local socket of the
// same name. A later start on that list asks the owner to bring its window to the front
// and ends without reading or writing the file. A lock whose program has died (killed,
// or a power cut, after which the runtime folder is empty anyway) is taken over.
class ListOwner : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        Owned,      // this program has the list
        HandedOver, // another program has it and brought its window to the front
        Unguarded,  // no lock can be made here (the runtime folder is not writable): go on
        NoAnswer,   // another program holds the list but does not answer
    };

    explicit ListOwner(const QString &listPath, QObject *parent = nullptr);
    ~ListOwner() override;

    // Takes the list, or hands the start over to the program that has it.
    Claim ClaimList();

    // What a later start asks of the owner: show the window; false while it cannot
    // (the window is closing), so that the later start waits for the list instead.
    void SetShowWindow(std::function<bool()> show);

private:
    enum class Asked { Shown, NotShown };
    Asked AskOwnerToShow() const;
    void Listen();
    void Answer();

    QString socketName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
    std::function<bool()> show_;
};

// Restores the window if it is shown but minimised, raises it and gives it the focus, and
// so the dialog that it waits for, if any. False when there is nothing to show (the
// window is not made yet or has closed, and no dialog is open).
bool BringToFront(QWidget *window);
