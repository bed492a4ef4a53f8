#include "Unit1.h"

#include "Unit2.h"
#include "Unit3.h"
#include "accessiblecontrols.h"
#include "checklistbox.h"
#include "codepagefields.h"
#include "entryline.h"
#include "filmlist.h"
#include "hinttracker.h"
#include "listedits.h"
#include "messages.h"
#include "panesplitter.h"
#include "platform.h"
#include "ui_Unit1.h"
#include "windowkit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

constexpr char16_t kAddCaption[] = u"Добавить";
constexpr char16_t kEditCaption[] = u"Изменить";

// Far more than any description a person reads in the pane, and little enough that a film
// of gigabytes is shown without decoding and laying out all of it.
constexpr qsizetype kShownMost = 100000;

// Label1 holds two captions set apart by a run of spaces that puts the second above the
// date picker in the font the layout was drawn with; in another font the run is made as
// long as puts it there again.
void PlaceSecondCaption(QLabel *label, int secondLeft)
{
    const QString text = label->text();
    const qsizetype runStart = text.indexOf(u"  ");
    if (runStart < 0)
        return;
    qsizetype runEnd = runStart;
    while (runEnd < text.size() && text[runEnd] == u' ')
        ++runEnd;
    const QFontMetricsF metrics(label->font());
    const qreal wanted = secondLeft - label->x() - label->contentsMargins().left();
    const qreal spaces = (wanted - metrics.horizontalAdvance(text.left(runStart))) / metrics.horizontalAdvance(u' ');
    label->setText(text.left(runStart) + QString(qMax(qsizetype(1), qsizetype(qRound(spaces))), u' ')
                   + text.mid(runEnd));
}

// The captions of a label that holds several, set apart by runs of spaces.
QStringList Captions(const QLabel *label)
{
    QStringList captions = label->text().split(QStringLiteral("  "), Qt::SkipEmptyParts);
    for (QString &caption : captions)
        caption = caption.trimmed();
    return captions;
}

// The colours a control is drawn in whatever the palette: the text's, on the background
// it was chosen for.
void PinColours(QWidget *control, QPalette::ColorRole background, const QColor &page, QPalette::ColorRole text,
                const QColor &ink)
{
    QPalette colours = control->palette();
    colours.setColor(background, page);
    colours.setColor(text, ink);
    control->setPalette(colours);
}

} // namespace

TForm1::TForm1(Document &document, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , document_(document)
    , films_(&document.Films())
    , edits_(nullptr)
    , Timer1(new QTimer(this))
    , statusCount_(new QLabel(this))
    , statusHint_(new QLabel(this))
    , hints_(new HintTracker(this))
{
    ui->setupUi(this);
    setFont(WindowFont());
    move(192, 124);

    CreateStatusBar();
    ui->Listb->SetFilms(films_);
    edits_ = new ListEdits(films_, ui->Listb, document_.History(), this);
    // The layout starts the pane right after the bar, wherever the bar is dragged.
    ui->Splitter1->SetPane(ui->RichEdit1);
    CreateEntryPanel();
    ConnectSignals();
    LimitFields();
    CreateActions();
    NameForScreenReaders();
    // the keys act on the list first, whatever comes first in the tab chain
    ui->Listb->setFocus();

    KeepControlsWhole();
    KeepWindowsOnScreen();
    AddSampleRows();
    FormCreate();
    // a change made elsewhere waits while a box is open
    document_.WatchFile([] { return QApplication::activeModalWidget() == nullptr; });
}

TForm1::~TForm1() = default;

void TForm1::CreateStatusBar()
{
    statusCount_->setObjectName(QStringLiteral("StatusCount"));
    statusHint_->setObjectName(QStringLiteral("StatusHint"));
    // 150 px as designed, and wider when the count needs it: a cut count is a wrong number
    statusCount_->setMinimumWidth(150);
    statusCount_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    ui->StatusBar1->addWidget(statusCount_);
    // the hints take the room the bar has: a long notice never widens the window
    statusHint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->StatusBar1->addWidget(statusHint_, 1);

    // The status bar follows every change at once but costs nothing while nothing
    // changes: a zero timer gathers the changes of one pass of the event loop.
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(0);
}

void TForm1::CreateEntryPanel()
{
    ui->Panel1->installEventFilter(this);
    // The warning's box was drawn 139 px wide for a 12 px font; the Arial here that is 12 px
    // high has 11 px letters, whose text runs to 166 px and into the date caption beside it.
    // Narrower letters of that height stay legible where smaller ones would not.
    ui->Label3->setFont(ArialFitting(12, ui->Label3->text(), ui->Label3->width()));
    PlaceSecondCaption(ui->Label1, ui->date1->x());
    AutoSizeLabels(this);
    KeepFixedColoursReadable();

    // Russian long dates ("1 января 2013 г.", without the weekday Qt's long format adds)
    // and a Russian calendar, whatever the machine's locale.
    ui->date1->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    ui->date1->setDisplayFormat(QStringLiteral("d MMMM yyyy 'г.'"));
}

void TForm1::ConnectSignals()
{
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(films_, &FilmList::rowsInserted, this, &TForm1::RefreshStatusSoon);
    connect(films_, &FilmList::rowsRemoved, this, &TForm1::RefreshStatusSoon);
    connect(films_, &FilmList::dataChanged, this, &TForm1::RefreshStatusSoon);
    connect(films_, &FilmList::modelReset, this, &TForm1::RefreshStatusSoon);
    connect(hints_, &HintTracker::PointerMoved, this, &TForm1::RefreshStatusSoon);
    connect(films_, &FilmList::modelAboutToBeReset, this, [this] { selectedBeforeReset_ = ui->Listb->ItemIndex(); });
    connect(&document_, &Document::Merged, this, &TForm1::ShowMerge);

    connect(ui->Ok1, &QPushButton::clicked, this, &TForm1::Ok1Click);
    connect(ui->Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    connect(ui->Listb, &CheckListBox::Click, this, &TForm1::ListbClick);
    // every tick, by pointer, key or screen reader, is one step to undo
    connect(ui->Listb, &CheckListBox::MarkFlip, this,
            [this](int row) { edits_->SetChecked(row, !films_->Checked(row)); });
    AnnounceTickableRows(ui->Listb, [this](int row) { ui->Listb->Toggle(row); });
}

void TForm1::LimitFields()
{
    // What the list file cannot hold is never typed: at most 1001 characters of title, and
    // only Windows-1251's characters in the title and the description.
    ui->Edit1->setMaxLength(int(kTitleMaxLength));
    KeepToCodePage(ui->Edit1, [this](const QStringList &characters) { SayLeftOut(characters); });
    KeepToCodePage(ui->Memo1, [this](const QStringList &characters) { SayLeftOut(characters); });
}

void TForm1::CreateActions()
{
    // Every command is one action, its tool button's, with its keys: down states and all.
    AddCommand(ui->ToolButton2, {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_N)},
               &TForm1::ToolButton2Click);
    editCommand_ = AddCommand(ui->ToolButton5, {QKeySequence(Qt::Key_F2)}, &TForm1::ToolButton5Click);
    deleteCommand_ = AddCommand(ui->ToolButton4, {QKeySequence(QKeySequence::Delete)}, &TForm1::ToolButton4Click);
    // only in the list, so that Delete in a field still deletes text
    deleteCommand_->setShortcutContext(Qt::WidgetShortcut);
    removeAction(deleteCommand_);
    ui->Listb->addAction(deleteCommand_);
    // the key of a command that acts on the selected film beeps when there is none
    for (QAction *command : {deleteCommand_, editCommand_})
        command->installEventFilter(this);
    AddCommand(ui->ToolButton6, {QKeySequence(Qt::CTRL | Qt::Key_F)}, &TForm1::ToolButton6Click);
    AddCommand(ui->ToolButton3, {QKeySequence(Qt::Key_F9)}, &TForm1::ToolButton3Click);
    AddCommand(ui->ToolButton7, {QKeySequence(Qt::Key_F1)}, &TForm1::ToolButton7Click);
    auto *closeKey = new QAction(this);
    closeKey->setObjectName(QStringLiteral("CloseKey"));
    closeKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(closeKey, &QAction::triggered, this, &QWidget::close); // the close box's way: FormClose saves
    addAction(closeKey);
    // A field's own undo comes first while it has the focus: these take back the list's steps.
    auto *undoKey = new QAction(this);
    undoKey->setObjectName(QStringLiteral("UndoKey"));
    undoKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(undoKey, &QAction::triggered, this, [this] { UndoKey(Step::Undo); });
    addAction(undoKey);
    auto *redoKey = new QAction(this);
    redoKey->setObjectName(QStringLiteral("RedoKey"));
    redoKey->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    connect(redoKey, &QAction::triggered, this, [this] { UndoKey(Step::Redo); });
    addAction(redoKey);
}

void TForm1::NameForScreenReaders()
{
    // What a screen reader reads: the captions, without the run of spaces between two of them.
    const QStringList captions = Captions(ui->Label1);
    ui->Listb->setAccessibleName(windowTitle());
    ui->Edit1->setAccessibleName(captions.value(0));
    ui->date1->setAccessibleName(captions.value(1));
    ui->Memo1->setAccessibleName(ui->Label2->text());
    ui->Label1->setAccessibleName(captions.join(QStringLiteral(", ")));
    ui->ToolBar1->setAccessibleName(QStringLiteral("Панель инструментов"));
    AnnounceAsToolBar(ui->ToolBar1);
    ui->RichEdit1->setAccessibleName(LongHint(ui->RichEdit1->statusTip()).trimmed());
    ui->StatusBar1->setAccessibleName(QStringLiteral("Строка состояния"));
    AnnounceAsAlert(ui->Label3);
    AnnounceAsAlert(statusHint_);
    FocusIsTheControls(ui->Memo1);
    FocusIsTheControls(ui->RichEdit1);
    // read-only, with a caret that the arrows move, so that a screen reader reads it line by line
    ui->RichEdit1->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    for (QWidget *field : std::initializer_list<QWidget *>{ui->Edit1, ui->date1, ui->Memo1, ui->RichEdit1})
        ReachFromKeyboard(field);
}

void TForm1::AddSampleRows()
{
    for (const char16_t *line : {u"2013.08.17 |   jaksj     opis: asd", u"2013.09.07 |   jkjk", u"2013.09.13 |   aaa"})
        films_->Add(QString::fromUtf16(line));
}

void TForm1::SetOtherWindows(TForm2 *search, TAboutBox *information)
{
    search_ = search;
    information_ = information;
}

CheckListBox *TForm1::Listb() const
{
    return ui->Listb;
}

void TForm1::KeepControlsWhole()
{
    ui->ToolBar1->setMinimumHeight(ui->ToolBar1->childrenRect().bottom() + 1);
    ui->Panel1->setMinimumWidth(ui->Panel1->childrenRect().right() + 1);
}

void TForm1::KeepFixedColoursReadable()
{
    // The pane's navy and black are read on a white page, and the warning's dark red on the
    // grey of a button face; on a dark palette either would all but vanish (1.5:1).
    PinColours(ui->RichEdit1, QPalette::Base, Qt::white, QPalette::Text, Qt::black);
    PinColours(ui->Label3, QPalette::Window, QColor(0xF0, 0xF0, 0xF0), QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    ui->Label3->setAutoFillBackground(true);
}

void TForm1::FormCreate()
{
    if (const QString error = Messages::Loaded(document_.Path(), document_.Load()); !error.isEmpty())
        ShowErrorBox(error);
}

void TellSaved(const QString &listPath, const ListFile::Saved &saved)
{
    if (const QString message = Messages::Saved(listPath, saved); !message.isEmpty())
        ShowErrorBox(message);
}

bool TForm1::FormClose(ListFile::Road road)
{
    // A list that could not be read at start is not replaced: the save goes beside it, and
    // the box says where before the window goes. One that cannot be written goes beside it
    // too, and the window stays.
    return document_.Save(road, AfterSave::Ends,
                          [this](const ListFile::Saved &saved) { TellSaved(document_.Path(), saved); });
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Shortcut && (watched == deleteCommand_ || watched == editCommand_)
        && ui->Listb->ItemIndex() < 0)
        QApplication::beep();
    if (watched == ui->Panel1 && (event->type() == QEvent::Hide || event->type() == QEvent::Show))
        RefreshStatusSoon();
    // Enter that no control of the panel took (the title, the date, the confirm button)
    // confirms, as the confirm button does; the description takes it for a new line.
    if (watched == ui->Panel1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            ui->Ok1->click();
            return true;
        }
    }
    // Escape that no field of the panel took. Not a shortcut: a shortcut would come before
    // the splitter's keyboard grab, and Escape must end a drag of the pane's bar first.
    if (watched == ui->Panel1 && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
        CloseEntryPanel();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::ToolButton4Click()
{
    if (const int i = ui->Listb->ItemIndex(); i >= 0)
        edits_->Delete(i);
}

void TForm1::ResetEntryPanel()
{
    editCommand_->setChecked(false);
    ui->date1->setDate(DateFromText(u"01.01.2013"));
    ui->Edit1->clear();
    ui->Memo1->clear();
    entryMode_ = EntryMode::Add;
    ui->Ok1->setText(QString::fromUtf16(kAddCaption));
    SetHint(ui->Ok1, QStringLiteral("| Добавить фильм в список"));
}

void TForm1::ShowEntryPanel(bool show)
{
    if (show) {
        ui->Panel1->show();
        ui->Edit1->setFocus();
        return;
    }
    if (ui->Panel1->isAncestorOf(QApplication::focusWidget()))
        ui->Listb->setFocus();
    ui->Panel1->hide();
}

void TForm1::CloseEntryPanel()
{
    (entryMode_ == EntryMode::Add ? ui->ToolButton2->defaultAction() : editCommand_)->trigger();
}

QAction *TForm1::AddCommand(QToolButton *button, const QList<QKeySequence> &keys, void (TForm1::*run)())
{
    // the button's look and hint as the form has them, which the action now holds for it
    auto *action = new QAction(button->icon(), button->text(), this);
    action->setObjectName(button->objectName() + u"Key");
    action->setStatusTip(button->statusTip());
    action->setCheckable(button->isCheckable());
    action->setChecked(button->isChecked());
    action->setShortcuts(keys);
    addAction(action);
    button->setDefaultAction(action);
    connect(action, &QAction::triggered, this, run);
    QStringList names;
    for (const QKeySequence &key : keys)
        names << key.toString(QKeySequence::NativeText);
    button->setAccessibleDescription(names.join(QStringLiteral(", ")));
    PressClicks(button);
    return action;
}

void TForm1::ToolButton2Click()
{
    ResetEntryPanel();
    ShowEntryPanel(ui->ToolButton2->isChecked());
}

void TForm1::ToolButton5Click()
{
    const int i = ui->Listb->ItemIndex();
    if (i < 0)
        return;
    const EntryParts parts = ParseEntryLine(films_->Get(i));
    const QDate date = DateFromText(parts.dateText);
    if (!date.isValid()) {
        // The panel did not open, so the button must not look as if it had.
        editCommand_->setChecked(!editCommand_->isChecked());
        ShowErrorBox(InvalidDateMessage(parts.dateText));
        return;
    }
    ui->date1->setDate(date);
    ui->Edit1->setText(parts.title);
    ui->Memo1->setPlainText(parts.description);
    ui->ToolButton2->defaultAction()->setChecked(false);
    entryMode_ = EntryMode::Edit;
    ui->Ok1->setText(QString::fromUtf16(kEditCaption));
    SetHint(ui->Ok1, QStringLiteral("| Изменить выбранный фильм"));
    ShowEntryPanel(ui->ToolButton5->isChecked());
}

void TForm1::Ok1Click()
{
    if (ui->Edit1->text().isEmpty()) {
        ui->Label3->show();
        return;
    }
    const QString line = ComposeEntryLine(ui->date1->date(), ui->Edit1->text(), ui->Memo1->toPlainText());
    // the film being edited may be gone meanwhile (deleted, or by another program's change):
    // what was typed becomes a film of its own
    if (entryMode_ == EntryMode::Add || !edits_->Put(ui->Listb->ItemIndex(), line))
        edits_->Add(line);
    ResetEntryPanel();
    ui->ToolButton2->defaultAction()->setChecked(false);
    ShowEntryPanel(false);
}

void TForm1::Edit1Change()
{
    ui->Label3->hide();
}

void TForm1::ToolButton6Click()
{
    if (search_)
        search_->Show();
}

void TForm1::ToolButton7Click()
{
    if (information_)
        information_->OpenModal();
}

void TForm1::ListbClick()
{
    opisanie();
}

void TForm1::ToolButton3Click()
{
    const bool down = ui->ToolButton3->isChecked();
    ui->RichEdit1->setVisible(down);
    ui->Splitter1->setVisible(down);
    SetHint(ui->ToolButton3,
            down ? QStringLiteral("| Скрыть описание к фильму") : QStringLiteral("| Показать описание к фильму"));
    opisanie();
}

void TForm1::opisanie()
{
    QTextDocument *doc = ui->RichEdit1->document();
    doc->clear();
    QTextCursor cursor(doc);
    QTextCharFormat format;
    format.setForeground(Qt::black);

    const int i = ui->Listb->ItemIndex();
    if (i < 0) {
        cursor.insertText(QStringLiteral("Выберите фильм из списка..."), format);
        return;
    }
    const EntryParts parts = films_->Parts(i, kShownMost);
    // Bold stays on after the title, so the date and the description are bold too.
    format.setFontWeight(QFont::Bold);
    format.setForeground(QColor(0x00, 0x00, 0x80));
    cursor.insertText(parts.title, format);
    format.setForeground(Qt::black);
    cursor.insertBlock({}, format);
    cursor.insertText(QStringLiteral("Дата релиза на DVD: ") + parts.dateText, format);
    cursor.insertBlock({}, format);
    cursor.insertText(parts.description, format);
    if (parts.cut) {
        cursor.insertText(QStringLiteral("…"), format);
        cursor.insertBlock({}, format);
        cursor.insertText(QStringLiteral("Описание слишком длинное: показано только его начало."), format);
    }
    // a listener who comes into the pane hears it from its first line
    ui->RichEdit1->moveCursor(QTextCursor::Start);
}

void TForm1::ShowMerge(const MergeResult &merged)
{
    const int was = selectedBeforeReset_;
    const qsizetype now = was >= 0 && std::size_t(was) < merged.mineAt.size() ? merged.mineAt[std::size_t(was)] : -1;
    if (now >= 0)
        ui->Listb->SetItemIndex(int(now));
    notice_ = QStringLiteral(" Изменения из другой программы: добавлено %1, удалено %2, изменено отметок %3")
                  .arg(merged.added)
                  .arg(merged.removed)
                  .arg(merged.marked);
    noticeHint_ = HintTracker::CurrentLongHint();
    RefreshStatusSoon();
}

void TForm1::SetHint(QWidget *control, const QString &hint)
{
    control->setStatusTip(hint);
    // A tool button has no text of its own, so screen readers announce its hint; its
    // action holds the hint for it.
    if (auto *button = qobject_cast<QToolButton *>(control)) {
        if (QAction *command = button->defaultAction())
            command->setStatusTip(hint);
        control->setAccessibleName(LongHint(hint).trimmed());
    }
    RefreshStatusSoon();
}

void TForm1::RefreshStatusSoon()
{
    if (!Timer1->isActive())
        Timer1->start();
}

void TForm1::UndoKey(Step step)
{
    QWidget *focus = QApplication::focusWidget();
    auto *line = qobject_cast<QLineEdit *>(focus);
    auto *text = qobject_cast<QPlainTextEdit *>(focus);
    // The rest of the entry panel (the date picker, the confirm button) has no undo of its
    // own, and a step of the list taken back under the user's typing would go unseen.
    if (!line && !text && focus && ui->Panel1->isAncestorOf(focus))
        return;
    if (step == Step::Undo) {
        edits_->Undo(); // a field claims Ctrl+Z for itself before it comes here
        return;
    }
    // A field claims only the platform's own redo keys (Ctrl+Y among them on Windows, not
    // on X11, whose redo is Ctrl+Shift+Z), so Ctrl+Y in a field can come here: it redoes
    // the field's typing, never a step of the list under it.
    if (line)
        line->redo();
    else if (text)
        text->redo();
    else
        edits_->Redo();
}

void TForm1::SayLeftOut(const QStringList &characters)
{
    notice_ = QStringLiteral(" Пропущены (нет в Windows-1251): ") + characters.join(u' ');
    noticeHint_ = HintTracker::CurrentLongHint();
    RefreshStatusSoon();
}

void TForm1::Timer1Timer()
{
    statusCount_->setText(QStringLiteral(" Отмечено: %1 из %2").arg(films_->CheckedCount()).arg(films_->Count()));
    const QString hint = HintTracker::CurrentLongHint();
    if (hint != noticeHint_)
        notice_.clear();
    const bool noticeComes = !notice_.isEmpty() && statusHint_->text() != notice_;
    statusHint_->setText(notice_.isEmpty() ? hint : notice_);
    if (noticeComes)
        AnnounceAgain(statusHint_);
    if (ui->Panel1->isHidden())
        ui->Label3->hide();
}
