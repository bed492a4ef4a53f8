#include "Unit1.h"
#include "checklistbox.h"
#include "errorboxcatcher.h"
#include "filmlist.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const QByteArray kThree = "010\r\n2013.04.01 |  April\r\n2013.05.01 |  May\r\n2014.06.01 |  June\r\n";

QString StatusCount(const TForm1 &w)
{
    return w.findChild<QLabel *>(u"StatusCount"_qs)->text();
}

QString StatusHint(const TForm1 &w)
{
    return w.findChild<QLabel *>(u"StatusHint"_qs)->text();
}

QPoint RowPoint(CheckListBox *list, int row, int x)
{
    const QRect r = list->visualRect(list->model()->index(row, 0));
    return {r.left() + x, r.center().y()};
}

void TypeText(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), c, Qt::NoModifier);
}

} // namespace

class TestUnit1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(u"list.txt"_qs);
        QFile::remove(path_);
    }

    void missingFileShowsTheErrorAndTheSampleRows()
    {
        ErrorBoxCatcher catcher;
        TForm1 w(path_);
        QCOMPARE(catcher.boxes.size(), std::size_t(1));
        QCOMPARE(catcher.boxes[0].caption, u"Список фильмов"_qs);
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(catcher.boxes[0].text,
                 u"Cannot open file \""_qs + QDir::toNativeSeparators(path_) + u"\". No such file or directory."_qs);
        QCOMPARE(w.Films().Count(), 3);
        QCOMPARE(w.windowTitle(), u"Фильмы"_qs);

        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), QByteArray("000\r\n2013.08.17 |   jaksj     opis: asd\r\n2013.09.07 |   jkjk\r\n"
                                            "2013.09.13 |   aaa\r\n"));
    }

    void emptyFileGivesAnEmptyListAndTheMessage()
    {
        QVERIFY(WriteAll(path_, {}));
        ErrorBoxCatcher catcher;
        TForm1 w(path_);
        QCOMPARE(catcher.boxes.size(), std::size_t(1));
        QCOMPARE(catcher.boxes[0].text, u"List index out of bounds (0)"_qs);
        QCOMPARE(w.Films().Count(), 0);
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), QByteArray("\r\n"));
    }

    void statusCountFollowsTicksAndDeletes()
    {
        QVERIFY(WriteAll(path_, kThree));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(StatusCount(w), u" Отмечено: 1 из 3"_qs);

        CheckListBox *list = w.Listb();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(list, 0, 3));
        QTRY_COMPARE(StatusCount(w), u" Отмечено: 2 из 3"_qs);

        auto *deleteButton = w.findChild<QToolButton *>(u"ToolButton4"_qs);
        QCOMPARE(list->ItemIndex(), 0);
        QTest::mouseClick(deleteButton, Qt::LeftButton);
        QCOMPARE(list->ItemIndex(), -1);
        QTRY_COMPARE(StatusCount(w), u" Отмечено: 1 из 2"_qs);
        QTest::mouseClick(deleteButton, Qt::LeftButton); // nothing selected: nothing happens
        QCOMPARE(w.Films().Count(), 2);
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), QByteArray("10\r\n2013.05.01 |  May\r\n2014.06.01 |  June\r\n"));
    }

    void checkStripSpaceAndTyping()
    {
        QVERIFY(WriteAll(path_, kThree));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        CheckListBox *list = w.Listb();
        FilmList &films = w.Films();
        QSignalSpy clicks(list, &CheckListBox::Click);

        // a press beside the strip only selects
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(list, 2, list->CheckStripWidth() + 10));
        QCOMPARE(list->ItemIndex(), 2);
        QVERIFY(!films.Checked(2));
        QCOMPARE(clicks.count(), 1);

        // a press in the strip flips; the second click of a double click flips back
        const QPoint strip = RowPoint(list, 2, list->CheckStripWidth() - 2);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, strip);
        QVERIFY(films.Checked(2));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, strip);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, strip);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, strip);
        QVERIFY(!films.Checked(2));

        list->setFocus();
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(films.Checked(2));
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(!films.Checked(2));

        // typing selects the first row that begins with what was typed so far
        clicks.clear();
        TypeText(list, u"2013.05"_qs);
        QCOMPARE(list->ItemIndex(), 1);
        QVERIFY(clicks.count() >= 1);
        QTest::qWait(CheckListBox::kTypingPauseMs + 50);
        TypeText(list, u"2014"_qs);
        QCOMPARE(list->ItemIndex(), 2);

        // arrows move the selection and raise the click
        clicks.clear();
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->ItemIndex(), 1);
        QCOMPARE(clicks.count(), 1);

        // selecting by code raises nothing
        clicks.clear();
        list->SetItemIndex(0);
        QCOMPARE(list->ItemIndex(), 0);
        QCOMPARE(clicks.count(), 0);
    }

    void hintPanelFollowsThePointer()
    {
        QVERIFY(WriteAll(path_, kThree));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto pointAt = [](QWidget *target) {
            QTest::mouseMove(target, target->rect().center());
            QCursor::setPos(target->mapToGlobal(target->rect().center()));
        };
        pointAt(w.Listb()->viewport());
        QTRY_COMPARE(StatusHint(w), u" Фильмы"_qs);
        pointAt(w.findChild<QToolButton *>(u"ToolButton2"_qs));
        QTRY_COMPARE(StatusHint(w), u" Добавить новый фильм"_qs);
        pointAt(w.findChild<QToolButton *>(u"ToolButton7"_qs));
        QTRY_COMPARE(StatusHint(w), QString());
    }

    void failingSaveKeepsTheWindowOpenAndALaterCloseSaves()
    {
        const QString blocker = dir_.filePath(u"blocker"_qs);
        QVERIFY(WriteAll(blocker, "not a directory"));
        const QString path = blocker + u"/list.txt"_qs;
        ErrorBoxCatcher catcher;
        TForm1 w(path);
        QCOMPARE(catcher.boxes.size(), std::size_t(1)); // cannot be read either
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Films().SetChecked(1, true);

        QVERIFY(!w.close());
        QCOMPARE(catcher.boxes.size(), std::size_t(2));
        QVERIFY2(catcher.boxes[1].text.startsWith(u"Cannot create file \""_qs + QDir::toNativeSeparators(path)),
                 qPrintable(catcher.boxes[1].text));
        QVERIFY(w.isVisible());
        QCOMPARE(w.Films().Count(), 3);
        QVERIFY(w.Films().Checked(1));

        QVERIFY(QFile::remove(blocker));
        QVERIFY(QDir(dir_.path()).mkdir(u"blocker"_qs));
        QVERIFY(w.close());
        QCOMPARE(catcher.boxes.size(), std::size_t(2));
        QCOMPARE(ReadAll(path).left(5), QByteArray("010\r\n"));
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

QTEST_MAIN(TestUnit1)
#include "tst_unit1.moc"
