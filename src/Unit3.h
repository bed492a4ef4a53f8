#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}

// The program's one built-in setting: where its web site is (FILMS_HOMEPAGE, given when the
// build is configured, as for the packages).
inline constexpr char16_t kWebSiteAddress[] = u"" FILMS_HOMEPAGE;

// The information window: the program's picture, name and web-site address, shown modally
// over its parent, the main window.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);
    ~TAboutBox() override;

    // Opens the box, modal to the whole program, and returns at once (a screen reader's
    // press must not wait for the box to close): centred on the main window the first
    // time, afterwards where it was left. finished() tells when it closes.
    void OpenModal();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SpeedButton1Click();
    void PlaceOverMainWindow();

    std::unique_ptr<Ui::TAboutBox> ui;
};
