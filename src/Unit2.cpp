#include "Unit2.h"

#include "accessiblecontrols.h"
#include "checklistbox.h"
#include "filmlist.h"
#include "platform.h"
#include "titlesearch.h"
#include "ui_Unit2.h"
#include "windowkit.h"

#include <QAction>
#include <QCloseEvent>

TForm2::TForm2(const FilmList &films, CheckListBox *list, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::TForm2>())
    , films_(films)
    , list_(list)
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
    // what is typed goes into the field, whichever control had the focus when it closed
    ui->Edit1->setFocus();
}

void TForm2::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TForm2::FormCreate()
{
    // The text signal has not fired yet at this point, so the starting state is set by hand.
    ui->SpeedButton1->setEnabled(false);
    searchCursor_ = 0;
}

void TForm2::Edit1Change()
{
    ui->SpeedButton1->setEnabled(!ui->Edit1->text().isEmpty());
    searchCursor_ = 0;
    ui->Label2->hide();
}

void TForm2::SpeedButton1Click()
{
    const int previous = searchCursor_;
    // a selection made here leaves the details pane as it was: SetItemIndex raises no Click
    if (const int i = FindTitle(films_, ui->Edit1->text(), searchCursor_); i >= 0) {
        list_->SetItemIndex(i);
        searchCursor_ = i + 1;
        // the keyboard stays here: the film found is said, not told as a focus
        Announce(ui->Edit1, list_->model()->index(i, 0).data().toString());
    }
    if (searchCursor_ == 0) {
        ui->Label2->show();
        ui->Edit1->selectAll();
    }
    if (searchCursor_ == previous)
        ui->SpeedButton1->setEnabled(false);
}

void TForm2::SpeedButton2Click()
{
    // Goes through closeEvent, so this button clears the text just as the title bar's close box
    // does; hide() would skip that.
    close();
}

void TForm2::FormClose()
{
    // every opening starts afresh: the change of text resets the button, cursor and message
    ui->Edit1->clear();
}
