// The floor for start-up: a bare Qt Widgets window with the main window's title and size,
// so that bench/startup.py starts and closes it as it does the program. No tool bar,
// status bar, icons or translations.
//   bare_window            shows an empty list
//   bare_window FILE       reads FILE in the program's chunks and shows each line's head
//                          (the line up to its spacer, decoded from Windows-1251) in a
//                          QStringListModel: no sorting, no marks, no descriptions kept

#include "cp1251.h"
#include "linesplitter.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QStringList Heads(const QString &path)
{
    QStringList heads;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(path));
    // the spacer is the first run of this many spaces; the head stops there
    static constexpr char kRun[] = "                                ";
    const auto onLine = [&heads](QByteArrayView line) {
        const char *const end = line.data() + line.size();
        const char *const stop = std::search(line.data(), end, kRun, kRun + sizeof(kRun) - 1);
        heads.append(Cp1251::Decode(line.first(stop - line.data())));
    };
    LineSplitter splitter;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = file.read(chunk.data(), chunk.size())) > 0;)
        splitter.Feed(QByteArrayView(chunk.constData(), n), onLine);
    splitter.Finish(onLine);
    return heads;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"Фильмы"_s);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    QStringListModel model;
    if (argc > 1)
        model.setStringList(Heads(QString::fromLocal8Bit(argv[1])));
    auto *list = new QListView(&window);
    list->setUniformItemSizes(true);
    list->setModel(&model);
    layout->addWidget(list);
    window.resize(446, 484);
    window.show();
    return QApplication::exec();
}
