#pragma once

#include <QWidget>

#include <memory>

class CheckListBox;
class FilmList;

namespace Ui {
class TForm2;
}

// The search window: each press of its find button selects, in the list view, the next
// film of the list whose title begins with the typed text. Not modal; it stays above its
// parent, the main window.
class TForm2 : public QWidget
{
    Q_OBJECT

public:
    TForm2(const FilmList &films, CheckListBox *list, QWidget *parent = nullptr);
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
    const FilmList &films_;
    CheckListBox *list_;
    // Where the next "Найти дальше" starts in the list: past the last film found. Any change
    // of the text starts the search again from the top; hiding the window keeps it.
    int searchCursor_ = 0;
};
