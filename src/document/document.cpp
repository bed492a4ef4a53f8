#include "document.h"

#include "filmlist.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QScopeGuard>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

#include <utility>

namespace {

// How long the file stays as it is before it is taken to be written whole: a writer that
// truncates and writes, or writes a temporary file and renames it, is done within it.
constexpr int kQuietMs = 300;

// Another program's change merged in: one step, taken back whole.
class MergeStep final : public QUndoCommand
{
public:
    MergeStep(FilmList &films, PackedLines merged)
        : films_(films)
        , before_(films.Lines())
        , beforeInOrder_(films.InOrder())
        , after_(std::move(merged))
    {}

    void redo() override { films_.Assign(after_, true); }
    void undo() override { films_.Assign(before_, beforeInOrder_); }

private:
    FilmList &films_;
    PackedLines before_; // shares the bytes with the list
    bool beforeInOrder_;
    PackedLines after_;
};

} // namespace

Document::Document(const QString &path, QObject *parent)
    : QObject(parent)
    , films_(new FilmList(this))
    , history_(new QUndoStack(this))
    , file_(path)
{}

LoadReport Document::Load()
{
    LoadReport report = file_.Load(*films_);
    loaded_ = true;
    return report;
}

bool Document::Save(ListFile::Road road, AfterSave after, const Tell &tell)
{
    if (saving_)
        return false;
    saving_ = true;
    runningSaveWrote_ = false;
    bool written = false;
    {
        const auto done = qScopeGuard([this] { saving_ = false; });
        written = Write(road, after, tell);
    }
    if (written && after == AfterSave::Ends)
        writtenOnTheWayOut_ = true;
    return written;
}

bool Document::SaveOnTheWayOut(AfterSave after, const Tell &tell)
{
    if (writtenOnTheWayOut_ || (saving_ && runningSaveWrote_))
        return true;
    if (!saving_)
        return Save(ListFile::Road::End, after, tell);
    // a save whose box is open failed to write: the list is written again, around it
    const bool written = Write(ListFile::Road::End, after, tell);
    if (written && after == AfterSave::Ends)
        writtenOnTheWayOut_ = true;
    return written;
}

bool Document::Write(ListFile::Road road, AfterSave after, const Tell &tell)
{
    // nothing was read yet: the file stays as it is
    if (!loaded_)
        return true;
    ListFile::Saved saved = file_.Save(*films_, road, after);
    if (saved.merged) {
        MergeResult merged = std::move(*saved.merged);
        saved.merged.reset();
        TakeMerge(std::move(merged));
    }
    if (saved.done)
        runningSaveWrote_ = true;
    tell(saved);
    return saved.done;
}

Document::Taken Document::TakeChangesOfFile()
{
    if (!loaded_)
        return Taken::Nothing;
    const ListFile::Look look = file_.LookAgain();
    switch (look.kind) {
    case ListFile::Look::Kind::Same:
    case ListFile::Look::Kind::Gone: // written anew at the close
        return Taken::Nothing;
    case ListFile::Look::Kind::Unsettled:
        return Taken::Unsettled;
    case ListFile::Look::Kind::Unmergeable:
        return Taken::Unmergeable;
    case ListFile::Look::Kind::Changed:
        break;
    }
    MergeResult merged = Merge(file_.Base(), films_->Lines(), films_->InOrder(), look.lines);
    file_.TakeAsBase(look);
    TakeMerge(std::move(merged));
    return Taken::Merged;
}

void Document::TakeMerge(MergeResult result)
{
    if (!result.Changed())
        return;
    history_->push(new MergeStep(*films_, result.lines));
    Q_EMIT Merged(result);
}

void Document::WatchFile(std::function<bool()> mayMerge)
{
    mayMerge_ = std::move(mayMerge);
    if (watcher_)
        return;
    watcher_ = new QFileSystemWatcher(this);
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    quiet_->setInterval(kQuietMs);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &Document::FileMoved);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &Document::FileMoved);
    connect(quiet_, &QTimer::timeout, this, &Document::Settled);
    WatchAgain();
}

void Document::WatchAgain()
{
    const QFileInfo file(Path());
    // a file replaced by a rename, or removed, is no longer the one watched
    if (file.exists() && !watcher_->files().contains(file.filePath()))
        watcher_->addPath(file.filePath());
    if (watcher_->directories().isEmpty())
        watcher_->addPath(file.absolutePath());
}

void Document::FileMoved()
{
    // after the last save (the program's own write, as a rule) nothing is merged any more
    if (writtenOnTheWayOut_)
        return;
    WatchAgain();
    quiet_->start(); // from the last change on
}

void Document::Settled()
{
    if (writtenOnTheWayOut_)
        return;
    if (saving_ || (mayMerge_ && !mayMerge_())) {
        quiet_->start();
        return;
    }
    if (TakeChangesOfFile() == Taken::Unsettled)
        quiet_->start();
}
