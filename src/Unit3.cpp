#include "Unit3.h"

#include "accessiblecontrols.h"
#include "platform.h"
#include "ui_Unit3.h"
#include "windowkit.h"

#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QUrl>

namespace {

// A button is as wide as the style it is drawn in needs to show its whole text, so that a
// wider style or font cuts no letter off; it grows to the left, into the room of the field
// beside it, keeping its right edge and the gap between them.
void WidenToText(QPushButton *button, QWidget *field)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect label = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int grow = button->fontMetrics().horizontalAdvance(button->text()) - label.width();
    if (grow <= 0)
        return;
    button->setGeometry(button->x() - grow, button->y(), button->width() + grow, button->height());
    field->resize(field->width() - grow, field->height());
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::TAboutBox>())
{
    ui->setupUi(this);
    setFont(WindowFont());
    AutoSizeLabels(this);
    WidenToText(ui->SpeedButton1, ui->Edit1);
    setFixedSize(364, 172);
    ui->Edit1->setText(QString::fromUtf16(kWebSiteAddress));

    // the go button is pressed with Space once Tab has reached it
    ui->SpeedButton1->setAccessibleDescription(QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText));
    ReachFromKeyboard(ui->Edit1);
    AnnounceAsReadOnly(ui->Edit1);

    connect(ui->OKButton, &QPushButton::clicked, this, &TAboutBox::accept);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, &TAboutBox::SpeedButton1Click);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::OpenModal()
{
    // placed once, the box keeps its place, or the one the user dragged it to, while hidden
    if (!testAttribute(Qt::WA_Moved))
        PlaceOverMainWindow();
    setWindowModality(Qt::ApplicationModal);
    setResult(0);
    show();
    raise();
    activateWindow();
}

void TAboutBox::PlaceOverMainWindow()
{
    const QWidget *mainWindow = parentWidget();
    if (!mainWindow)
        return;
    // Centre the outer rectangles. The box has no frame until it is first shown, so it is
    // taken to get the main window's.
    const QRect main = mainWindow->frameGeometry();
    const QRect mainClient = mainWindow->geometry();
    const int outerWidth = width() + main.width() - mainClient.width();
    const int outerHeight = height() + main.height() - mainClient.height();
    const QPoint origin = mainWindow->screen()->virtualGeometry().topLeft();
    move(std::max(main.left() + (main.width() - outerWidth) / 2, origin.x()),
         std::max(main.top() + (main.height() - outerHeight) / 2, origin.y()));
}

void TAboutBox::keyPressEvent(QKeyEvent *event)
{
    // the box has no cancel button, so Escape leaves it open; the close box still closes it
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::SpeedButton1Click()
{
    OpenAddress(QUrl(QString::fromUtf16(kWebSiteAddress)), parentWidget());
}
