#include "Unit1.h"

#include "checklistbox.h"
#include "filmlist.h"
#include "platform.h"
#include "ui_Unit1.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>

TForm1 *Form1 = nullptr;

TForm1::TForm1(const QString &listPath, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , films_(new FilmList(this))
    , listPath_(listPath)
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
    ui->Panel1->installEventFilter(this);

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

    connect(ui->ToolButton4, &QToolButton::clicked, this, &TForm1::ToolButton4Click);

    for (const char16_t *line : {u"2013.08.17 |   jaksj     opis: asd", u"2013.09.07 |   jkjk", u"2013.09.13 |   aaa"})
        films_->Add(QString::fromUtf16(line));

    RefreshStatusSoon();
    FormCreate();
}

TForm1::~TForm1() = default;

CheckListBox *TForm1::Listb() const
{
    return ui->Listb;
}

void TForm1::FormCreate()
{
    if (const QString error = LoadFilmList(*films_, listPath_); !error.isEmpty())
        ShowErrorBox(error);
}

bool TForm1::FormClose()
{
    const QString error = SaveFilmList(*films_, listPath_);
    if (error.isEmpty())
        return true;
    ShowErrorBox(error);
    return false;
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
