#pragma once

#include "listfile.h"
#include "merge.h"

#include <QObject>
#include <QString>

#include <functional>

class FilmList;
class QFileSystemWatcher;
class QTimer;
class QUndoStack;

// The list of one session: its films, the file they live in with the base they were read
// as, the history of changes to take back, and whether the list is written. The program
// entry makes it and hands it to the windows and to the session's end; the windows show
// what it holds and send it their changes.
class Document : public QObject
{
    Q_OBJECT

public:
    explicit Document(const QString &path, QObject *parent = nullptr);

    [[nodiscard]] FilmList &Films() const { return *films_; }
    [[nodiscard]] QUndoStack *History() const { return history_; }
    [[nodiscard]] const QString &Path() const { return file_.Path(); }

    // Reads the list file into the films; until then there is nothing to save.
    [[nodiscard]] LoadReport Load();

    // What a save has to say, told while the save is still running, so that a road out
    // of the program that comes meanwhile (a signal while the box is open) knows the list is
    // on the disk already.
    using Tell = std::function<void(const ListFile::Saved &)>;
    // Writes the list, merged first with what the file holds where it changed since the base.
    // One save at a time: false, writing nothing, while another is telling what it did.
    bool Save(ListFile::Road road, AfterSave after, const Tell &tell);
    // The same on a road out of the program, whatever box is open: a save that is telling
    // what it did has the list on the disk already, and one whose writing failed is written
    // again; after a save on the way out nothing is written again.
    bool SaveOnTheWayOut(AfterSave after, const Tell &tell);

    // Takes in what the file holds now where another program changed it: merged with the
    // films as one step of the history. Whether the file had changed and could be merged.
    enum class Taken { Nothing, Merged, Unsettled, Unmergeable };
    Taken TakeChangesOfFile();

    // From now on the file and its folder are watched (a writer may replace the file by a
    // rename, or delete it and write it again), and another program's change is merged in
    // as soon as the file has been quiet for a moment and mayMerge says so (no box open);
    // until then, and while a save runs, it waits. A change that never settles into a
    // readable list, or one that reading would keep as it is, is left to the close.
    void WatchFile(std::function<bool()> mayMerge);

Q_SIGNALS:
    // The films became the merge with another program's change (also at a close).
    void Merged(const MergeResult &result);

private:
    bool Write(ListFile::Road road, AfterSave after, const Tell &tell);
    void TakeMerge(MergeResult result);
    void FileMoved();
    void Settled();
    void WatchAgain();

    FilmList *films_;
    QUndoStack *history_;
    ListFile file_;
    bool loaded_ = false;
    bool saving_ = false;
    // The running save has the list on the disk and is only telling what it did.
    bool runningSaveWrote_ = false;
    // The list was written and the program is on its way out: no road need write it again.
    bool writtenOnTheWayOut_ = false;
    QFileSystemWatcher *watcher_ = nullptr;
    QTimer *quiet_ = nullptr;
    std::function<bool()> mayMerge_;
};
