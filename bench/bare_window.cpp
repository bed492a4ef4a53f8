// The floor for start-up: a bare Qt Widgets window showing an empty list, with the main
// window's title and size, so that bench/startup.py starts and closes it as it does the
// program. No list file, tool bar, status bar, icons or translations.

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"Фильмы"_s);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    QStringListModel model;
    auto *list = new QListView(&window);
    list->setModel(&model);
    layout->addWidget(list);
    window.resize(446, 484);
    window.show();
    return QApplication::exec();
}
