#include "listedits.h"

#include "checklistbox.h"
#include "filmlist.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <utility>

namespace {

// One change of the list, with the selection before it and after it.
class Step : public QUndoCommand
{
public:
    Step(FilmList &films, CheckListBox &list)
        : films_(films)
        , list_(list)
        , before_(list.ItemIndex())
    {}

    void undo() final
    {
        Back();
        list_.SetItemIndex(before_);
    }

    void redo() final
    {
        Forth();
        // the first time the list itself decides where the selection goes
        if (done_)
            list_.SetItemIndex(after_);
        after_ = list_.ItemIndex();
        done_ = true;
    }

protected:
    virtual void Forth() = 0;
    virtual void Back() = 0;

    FilmList &films_;

private:
    CheckListBox &list_;
    int before_;
    int after_ = -1;
    bool done_ = false;
};

class AddStep final : public Step
{
public:
    AddStep(FilmList &films, CheckListBox &list, QString line)
        : Step(films, list)
        , line_(std::move(line))
    {}

private:
    void Forth() override { row_ = films_.Add(line_); }
    void Back() override { films_.Delete(row_); }

    QString line_;
    int row_ = -1;
};

class PutStep final : public Step
{
public:
    PutStep(FilmList &films, CheckListBox &list, int row, QString line)
        : Step(films, list)
        , row_(row)
        , old_(films.Get(row))
        , new_(std::move(line))
    {}

private:
    void Forth() override { films_.Put(row_, new_); }
    void Back() override { films_.Put(row_, old_); }

    int row_;
    QString old_;
    QString new_;
};

// Moves row `from` to `to`, the rows between moving up or down by one with their marks.
void MoveRow(FilmList &films, int from, int to)
{
    const QString line = films.Get(from);
    const bool checked = films.Checked(from);
    const int step = from < to ? 1 : -1;
    for (int i = from; i != to; i += step) {
        films.Put(i, films.Get(i + step));
        films.SetChecked(i, films.Checked(i + step));
    }
    films.Put(to, line);
    films.SetChecked(to, checked);
}

class DeleteStep final : public Step
{
public:
    DeleteStep(FilmList &films, CheckListBox &list, int row)
        : Step(films, list)
        , row_(row)
        , line_(films.Get(row))
        , checked_(films.Checked(row))
    {}

private:
    void Forth() override { films_.Delete(row_); }

    void Back() override
    {
        // Add puts the line at its place by the order, which is not the row's own after an
        // edit that moved a date, nor among equal lines
        const int at = films_.Add(line_);
        if (at != row_)
            MoveRow(films_, at, row_);
        films_.SetChecked(row_, checked_);
    }

    int row_;
    QString line_;
    bool checked_;
};

class TickStep final : public Step
{
public:
    TickStep(FilmList &films, CheckListBox &list, int row, bool checked)
        : Step(films, list)
        , row_(row)
        , checked_(checked)
    {}

private:
    void Forth() override { films_.SetChecked(row_, checked_); }
    void Back() override { films_.SetChecked(row_, !checked_); }

    int row_;
    bool checked_;
};

} // namespace

ListEdits::ListEdits(FilmList *films, CheckListBox *list, QUndoStack *history, QObject *parent)
    : QObject(parent)
    , films_(films)
    , list_(list)
    , stack_(history)
{}

void ListEdits::Add(const QString &line)
{
    stack_->push(new AddStep(*films_, *list_, line));
}

bool ListEdits::Put(int i, const QString &line)
{
    if (i < 0 || i >= films_->Count())
        return false;
    // confirming an edit that changed nothing is no step to take back
    if (films_->Get(i) != line)
        stack_->push(new PutStep(*films_, *list_, i, line));
    return true;
}

void ListEdits::Delete(int i)
{
    if (i >= 0 && i < films_->Count())
        stack_->push(new DeleteStep(*films_, *list_, i));
}

void ListEdits::SetChecked(int i, bool checked)
{
    if (i >= 0 && i < films_->Count() && films_->Checked(i) != checked)
        stack_->push(new TickStep(*films_, *list_, i, checked));
}

void ListEdits::Undo()
{
    stack_->undo();
}

void ListEdits::Redo()
{
    stack_->redo();
}
