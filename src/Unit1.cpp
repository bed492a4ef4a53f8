#include "Unit1.h"

#include "Unit2.h"
#include "Unit3.h"
#include "checklistbox.h"
#include "entryline.h"
#include "filmlist.h"
#include "panesplitter.h"
#include "platform.h"
#include "ui_Unit1.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

constexpr char16_t kAddCaption[] = u"Добавить";
constexpr char16_t kEditCaption[] = u"Изменить";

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

} // namespace

TForm1 *Form1 = nullptr;

TForm1::TForm1(const QString &listPath, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , films_(new FilmList(this))
    , listFile_(listPath)
    , Timer1(new QTimer(this))
    , statusCount_(new QLabel(this))
    , statusHint_(new QLabel(this))
    , hints_(new HintTracker(this))
{
    ui->setupUi(this);
    setFont(WindowFont());
    move(192, 124);

    statusCount_->setObjectName(QStringLiteral("StatusCount"));
    statusHint_->setObjectName(QStringLiteral("StatusHint"));
    statusCount_->setFixedWidth(150);
    ui->StatusBar1->addWidget(statusCount_);
    ui->StatusBar1->addWidget(statusHint_, 1);

    ui->Listb->setModel(films_);
    // The layout starts the pane right after the bar, wherever the bar is dragged.
    ui->Splitter1->SetPane(ui->RichEdit1);
    ui->Panel1->installEventFilter(this);

    ui->Label3->setFont(ArialOfHeight(12));
    PlaceSecondCaption(ui->Label1, ui->date1->x());
    AutoSizeLabels(this);
    QPalette warningColours = ui->Label3->palette();
    warningColours.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    ui->Label3->setPalette(warningColours);

    // Russian long dates ("1 января 2013 г.", without the weekday Qt's long format adds)
    // and a Russian calendar, whatever the machine's locale.
    ui->date1->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    ui->date1->setDisplayFormat(QStringLiteral("d MMMM yyyy 'г.'"));

    // The status bar follows every change at once but costs nothing while nothing
    // changes: a zero timer gathers the changes of one pass of the event loop.
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(0);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(films_, &FilmList::rowsInserted, this, &TForm1::RefreshStatusSoon);
    connect(films_, &FilmList::rowsRemoved, this, &TForm1::RefreshStatusSoon);
    connect(films_, &FilmList::dataChanged, this, &TForm1::RefreshStatusSoon);
    connect(films_, &FilmList::modelReset, this, &TForm1::RefreshStatusSoon);
    connect(hints_, &HintTracker::PointerMoved, this, &TForm1::RefreshStatusSoon);

    connect(ui->ToolButton2, &QToolButton::clicked, this, &TForm1::ToolButton2Click);
    connect(ui->ToolButton3, &QToolButton::clicked, this, &TForm1::ToolButton3Click);
    connect(ui->ToolButton4, &QToolButton::clicked, this, &TForm1::ToolButton4Click);
    connect(ui->ToolButton5, &QToolButton::clicked, this, &TForm1::ToolButton5Click);
    connect(ui->ToolButton6, &QToolButton::clicked, this, &TForm1::ToolButton6Click);
    connect(ui->ToolButton7, &QToolButton::clicked, this, &TForm1::ToolButton7Click);
    connect(ui->Ok1, &QPushButton::clicked, this, &TForm1::Ok1Click);
    connect(ui->Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    connect(ui->Listb, &CheckListBox::Click, this, &TForm1::ListbClick);

    for (const char16_t *line : {u"2013.08.17 |   jaksj     opis: asd", u"2013.09.07 |   jkjk", u"2013.09.13 |   aaa"})
        films_->Add(QString::fromUtf16(line));

    FormCreate();
}

TForm1::~TForm1() = default;

CheckListBox *TForm1::Listb() const
{
    return ui->Listb;
}

void TForm1::FormCreate()
{
    if (const QString error = listFile_.Load(*films_); !error.isEmpty())
        ShowErrorBox(error);
}

bool TForm1::FormClose()
{
    // A list that could not be read at start is not replaced: the save goes beside it,
    // and the box says where before the window goes.
    const ListFile::Saved saved = listFile_.Save(*films_);
    if (!saved.message.isEmpty())
        ShowErrorBox(saved.message);
    return saved.done;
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
    if (watched == ui->Panel1 && (event->type() == QEvent::Hide || event->type() == QEvent::Show))
        RefreshStatusSoon();
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::ToolButton4Click()
{
    if (const int i = ui->Listb->ItemIndex(); i >= 0)
        films_->Delete(i);
}

void TForm1::ResetEntryPanel()
{
    ui->ToolButton5->setChecked(false);
    ui->date1->setDate(DateFromText(u"01.01.2013"));
    ui->Edit1->clear();
    ui->Memo1->clear();
    ui->Ok1->setText(QString::fromUtf16(kAddCaption));
    SetHint(ui->Ok1, QStringLiteral("| Добавить фильм в список"));
}

void TForm1::ToolButton2Click()
{
    ResetEntryPanel();
    ui->Panel1->setVisible(ui->ToolButton2->isChecked());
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
        ui->ToolButton5->setChecked(!ui->ToolButton5->isChecked());
        ShowErrorBox(InvalidDateMessage(parts.dateText));
        return;
    }
    ui->date1->setDate(date);
    ui->Edit1->setText(parts.title);
    ui->Memo1->setPlainText(parts.description);
    ui->ToolButton2->setChecked(false);
    ui->Ok1->setText(QString::fromUtf16(kEditCaption));
    SetHint(ui->Ok1, QStringLiteral("| Изменить выбранный фильм"));
    ui->Panel1->setVisible(ui->ToolButton5->isChecked());
}

void TForm1::Ok1Click()
{
    if (ui->Edit1->text().isEmpty()) {
        ui->Label3->show();
        return;
    }
    const QString line = ComposeEntryLine(ui->date1->date(), ui->Edit1->text(), ui->Memo1->toPlainText());
    if (ui->Ok1->text() == kAddCaption) {
        films_->Add(line);
    } else if (!films_->Put(ui->Listb->ItemIndex(), line)) {
        // The film being edited was deleted meanwhile: keep what was typed.
        return;
    }
    ResetEntryPanel();
    ui->ToolButton2->setChecked(false);
    ui->ToolButton5->setChecked(false);
    ui->Panel1->hide();
}

void TForm1::Edit1Change()
{
    ui->Label3->hide();
}

void TForm1::ToolButton6Click()
{
    Form2->Show();
}

void TForm1::ToolButton7Click()
{
    AboutBox->ShowModal();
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
    const EntryParts parts = ParseEntryLine(films_->Get(i));
    // Bold stays on after the title, so the date and the description are bold too.
    format.setFontWeight(QFont::Bold);
    format.setForeground(QColor(0x00, 0x00, 0x80));
    cursor.insertText(parts.title, format);
    format.setForeground(Qt::black);
    cursor.insertBlock({}, format);
    cursor.insertText(QStringLiteral("Дата релиза на DVD: ") + parts.dateText, format);
    cursor.insertBlock({}, format);
    cursor.insertText(parts.description, format);
}

void TForm1::SetHint(QWidget *control, const QString &hint)
{
    control->setStatusTip(hint);
    // A tool button has no text of its own, so screen readers announce its hint.
    if (qobject_cast<QToolButton *>(control))
        control->setAccessibleName(LongHint(hint).trimmed());
    RefreshStatusSoon();
}

void TForm1::RefreshStatusSoon()
{
    if (!Timer1->isActive())
        Timer1->start();
}

void TForm1::Timer1Timer()
{
    statusCount_->setText(QStringLiteral(" Отмечено: %1 из %2").arg(films_->CheckedCount()).arg(films_->Count()));
    statusHint_->setText(HintTracker::CurrentLongHint());
    if (ui->Panel1->isHidden())
        ui->Label3->hide();
}
