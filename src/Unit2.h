#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TForm2;
}

// The search window: each press of its find button selects the next film of the main
// window's list whose title begins with the typed text. Not modal; it stays above the
// main window, its parent.
class TForm2 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // Opens the window, or brings it to the front and activates it when it is open.
    void Show();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void Edit1Change();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void FormClose();

    std::unique_ptr<Ui::TForm2> ui;
};

extern TForm2 *Form2;
