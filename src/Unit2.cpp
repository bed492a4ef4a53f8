#include "Unit2.h"

#include "Unit1.h"
#include "accessiblecontrols.h"
#include "checklistbox.h"
#include "platform.h"
#include "titlesearch.h"
#include "ui_Unit2.h"

#include <QAction>
#include <QCloseEvent>

TForm2 *Form2 = nullptr;

namespace {

// Where the next search starts in the main window's list. It belongs to the search, not to
// the window, and outlives hiding the window until the text is emptied.
int searchCursor = 0;

} // namespace

TForm2::TForm2(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    setFont(WindowFont());
    AutoSizeLabels(this);
    move(248, 211);

    connect(ui->Edit1, &QLineEdit::textChanged, this, &TForm2::Edit1Change);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, &TForm2::SpeedButton1Click);
    connect(ui->SpeedButton2, &QPushButton::clicked, this, &TForm2::SpeedButton2Click);

    // Enter finds the next film while the find button is enabled (a click on a disabled
    // button does nothing); Escape is "Отмена".
    auto *findKey = new QAction(this);
    findKey->setObjectName(QStringLiteral("FindKey"));
    findKey->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    connect(findKey, &QAction::triggered, ui->SpeedButton1, &QPushButton::click);
    addAction(findKey);
    auto *cancelKey = new QAction(this);
    cancelKey->setObjectName(QStringLiteral("CancelKey"));
    cancelKey->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancelKey, &QAction::triggered, ui->SpeedButton2, &QPushButton::click);
    addAction(cancelKey);
    ui->SpeedButton1->setAccessibleDescription(QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText));
    ui->SpeedButton2->setAccessibleDescription(QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText));

    QString caption = ui->Label1->text();
    if (caption.endsWith(u':'))
        caption.chop(1);
    ui->Edit1->setAccessibleName(caption);
    AnnounceAsDialog(this);
    AnnounceAsAlert(ui->Label2);
    ReachFromKeyboard(ui->Edit1);

    FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::Show()
{
    show();
    raise();
    activateWindow();
}

void TForm2::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TForm2::FormCreate()
{
    ui->SpeedButton1->setEnabled(false);
    searchCursor = 0;
}

void TForm2::Edit1Change()
{
    ui->SpeedButton1->setEnabled(!ui->Edit1->text().isEmpty());
    searchCursor = 0;
    ui->Label2->hide();
}

void TForm2::SpeedButton1Click()
{
    const int previous = searchCursor;
    // a selection made here leaves the details pane as it was: SetItemIndex raises no Click
    if (const int i = FindTitle(Form1->Films(), ui->Edit1->text(), searchCursor); i >= 0) {
        Form1->Listb()->SetItemIndex(i);
        searchCursor = i + 1;
    }
    if (searchCursor == 0) {
        ui->Label2->show();
        ui->Edit1->selectAll();
    }
    if (searchCursor == previous)
        ui->SpeedButton1->setEnabled(false);
}

void TForm2::SpeedButton2Click()
{
    close();
}

void TForm2::FormClose()
{
    // every opening starts afresh: the change of text resets the button, cursor and message
    ui->Edit1->clear();
}
