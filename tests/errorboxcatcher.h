#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

// Answers the program's modal error boxes as a user would, pressing OK, and remembers
// what each one said.
class ErrorBoxCatcher : public QObject
{
public:
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };

    ErrorBoxCatcher()
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start();
    }

    std::vector<Box> boxes;

private:
    QTimer timer_;
};
