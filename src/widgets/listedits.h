#pragma once

#include <QObject>
#include <QString>

class CheckListBox;
class FilmList;
class QUndoStack;

// The user's changes of the film list, each a step that Undo takes back and Redo does
// again, back to the start of the session: an added, edited or deleted film and a flipped
// mark. A step puts back the lines, the marks, the places and the selection exactly as
// they were, so it works through the list's own operations and nothing else changes it.
class ListEdits : public QObject
{
    Q_OBJECT

public:
    // history: the document's, where its other steps (a merge) go too
    ListEdits(FilmList *films, CheckListBox *list, QUndoStack *history, QObject *parent = nullptr);

    void Add(const QString &line);
    // False, and no step, when row i does not exist.
    bool Put(int i, const QString &line);
    void Delete(int i);
    void SetChecked(int i, bool checked);

    void Undo();
    void Redo();

private:
    FilmList *films_;
    CheckListBox *list_;
    QUndoStack *stack_;
};
