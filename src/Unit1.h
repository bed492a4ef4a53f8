#pragma once

#include "document.h"
#include "listfile.h"

#include <QMainWindow>

#include <memory>

class CheckListBox;
class FilmList;
class HintTracker;
class ListEdits;
class QAction;
class QLabel;
class QToolButton;
class QTimer;
class TAboutBox;
class TForm2;

namespace Ui {
class TForm1;
}

// Shows what a save has to say about the list at listPath, in the error box.
void TellSaved(const QString &listPath, const ListFile::Saved &saved);

// The main window: the film list with its tool bar and status bar, the entry panel and
// the details pane. It reads the list file when it is created and writes it on close.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // document: the session's list, which the window loads as it is made, shows and saves.
    explicit TForm1(Document &document, QWidget *parent = nullptr);
    ~TForm1() override;

    [[nodiscard]] FilmList &Films() const { return *films_; }
    [[nodiscard]] CheckListBox *Listb() const;
    // The windows that the find and information buttons (Ctrl+F, F1) open; made after
    // this one, from its list and view, and handed to it once they are.
    void SetOtherWindows(TForm2 *search, TAboutBox *information);

    // Writes the list and returns whether the window may go. Where the list file may not
    // be replaced, writes the list beside it, says so, and returns true. Where it cannot
    // be written, writes the list beside it, shows the error and where the list went, and
    // returns false, and true at a later such close with nothing changed since; on the road
    // out of the program (ListFile::Road::End) true once the list is beside. False, writing
    // nothing, while another save has its box open.
    bool FormClose(ListFile::Road road = ListFile::Road::Close);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The steps of making the window, in their order.
    void CreateStatusBar();
    void CreateEntryPanel();
    void ConnectSignals();
    void LimitFields();
    void CreateActions();
    void NameForScreenReaders();
    void AddSampleRows();

    void FormCreate();
    void ToolButton2Click();
    void ToolButton3Click();
    void ToolButton4Click();
    void ToolButton5Click();
    void ToolButton6Click();
    void ToolButton7Click();
    void Ok1Click();
    void Edit1Change();
    void ListbClick();
    void Timer1Timer();

    // Fills the details pane from the selected film, visible or not.
    void opisanie();
    // Another program's change came in: the selection stays on its film, and the status bar
    // says what came. The view keeps its scroll position by itself.
    void ShowMerge(const MergeResult &merged);
    // The entry panel's fields and mode as the add button leaves them.
    void ResetEntryPanel();
    // A control's hint changed: the status bar shows it even if the pointer stays put.
    void SetHint(QWidget *control, const QString &hint);
    void RefreshStatusSoon();
    // Shows the entry panel with the cursor in the title, or hides it, the focus going
    // back to the list if it was in the panel.
    void ShowEntryPanel(bool show);
    // The command of a tool button: its action, with the button's icon, hint and down state,
    // the keys (told to screen readers) and what it runs.
    QAction *AddCommand(QToolButton *button, const QList<QKeySequence> &keys, void (TForm1::*run)());
    // Escape in the entry panel: the second press of the button that opened it.
    void CloseEntryPanel();
    enum class Step { Undo, Redo };
    // Ctrl+Z and its redo keys: the list's steps, or in a field the field's own.
    void UndoKey(Step step);
    // The status bar says which characters a field left out, until the pointer's hint changes.
    void SayLeftOut(const QStringList &characters);
    // The minimum size of the window follows from what must never be cut: the tool bar's
    // buttons and the entry panel's controls.
    void KeepControlsWhole();
    // The details pane and the entry panel's warning keep the backgrounds their fixed text
    // colours were chosen for, whatever the palette.
    void KeepFixedColoursReadable();

    // What the entry panel's confirm button does: add a film, or change the selected one.
    enum class EntryMode { Add, Edit };

    std::unique_ptr<Ui::TForm1> ui;
    EntryMode entryMode_ = EntryMode::Add;
    QAction *editCommand_ = nullptr;
    QAction *deleteCommand_ = nullptr;
    TForm2 *search_ = nullptr;
    TAboutBox *information_ = nullptr;
    Document &document_;
    FilmList *films_;
    ListEdits *edits_;
    QTimer *Timer1;
    QLabel *statusCount_;
    QLabel *statusHint_;
    HintTracker *hints_;
    QString notice_;
    QString noticeHint_; // the hint under the pointer when the notice came
    // the row selected when the films were last put anew
    int selectedBeforeReset_ = -1;
};
