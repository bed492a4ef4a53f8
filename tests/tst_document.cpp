#include "document.h"
#include "filmlist.h"
#include "testfiles.h"
#include "testlists.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kOurs = "100\r\n2013.01.01 |  A\r\n2013.02.01 |  B\r\n2013.03.01 |  C\r\n";
// B deleted and D added elsewhere
const QByteArray kTheirs = "10\r\n2013.01.01 |  A\r\n2013.03.01 |  C\r\n2013.04.01 |  D\r\n";

// Replaces the file as a sync program does: a temporary file beside it, renamed over it.
const Document::Tell kSilent = [](const ListFile::Saved &) {};

} // namespace

class TestDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A change made elsewhere while the list is open comes in once the writer is done, as
    // one step of the history, beside the session's own change; Ctrl+Z takes it back, and
    // the close writes what the list then holds.
    void changeElsewhereIsMergedWhileOpen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a sync program's temporary file renamed over it") << u"rename"_s;
        QTest::newRow("rewritten in place") << u"in place"_s;
        QTest::newRow("deleted, then written again") << u"delete"_s;
    }
    void changeElsewhereIsMergedWhileOpen()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path, kOurs));
        Document document(path);
        QCOMPARE(document.Load(), LoadReport());
        document.WatchFile({});
        FilmList &films = document.Films();
        films.SetChecked(2, true); // C, the session's own
        QSignalSpy merged(&document, &Document::Merged);

        if (how == u"rename") {
            QVERIFY(RenameOver(path, kTheirs));
        } else if (how == u"in place") {
            QVERIFY(WriteAll(path, kTheirs));
        } else {
            QVERIFY(QFile::remove(path));
            QTest::qWait(500); // the watcher sees the list gone, and nothing to merge
            QCOMPARE(merged.count(), 0);
            QVERIFY(WriteAll(path, kTheirs));
        }
        QTRY_COMPARE(merged.count(), 1);
        QCOMPARE(Lines(films), (QStringList{u"2013.01.01 |  A"_s, u"2013.03.01 |  C"_s, u"2013.04.01 |  D"_s}));
        QCOMPARE(Marks(films), u"110"_s);
        const auto result = merged[0][0].value<MergeResult>();
        QCOMPARE(result.added, 1);
        QCOMPARE(result.removed, 1);
        QCOMPARE(document.History()->count(), 1);

        document.History()->undo();
        QCOMPARE(Marks(films), u"101"_s);
        QCOMPARE(films.Count(), 3);
        QVERIFY(document.Save(ListFile::Road::End, AfterSave::Ends, kSilent));
        // the base is what came in: what the list shows is written, the merge taken back
        QCOMPARE(ReadAll(path), QByteArray("101\r\n2013.01.01 |  A\r\n2013.02.01 |  B\r\n2013.03.01 |  C\r\n"));
    }

    // A damaged change is no list to merge: the list stays as it is while open, and the
    // close leaves the file as it is and writes the session beside it.
    void damagedChangeIsNotMerged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path, kOurs));
        Document document(path);
        QCOMPARE(document.Load(), LoadReport());
        document.WatchFile({});
        QSignalSpy merged(&document, &Document::Merged);
        const QByteArray damaged = kTheirs + QByteArray("\0\0\0\0", 4);
        QVERIFY(WriteAll(path, damaged));
        QTest::qWait(800);
        QCOMPARE(merged.count(), 0);
        QCOMPARE(document.Films().Count(), 3);

        ListFile::Saved saved;
        QVERIFY(document.Save(ListFile::Road::End, AfterSave::Ends, [&saved](const ListFile::Saved &s) { saved = s; }));
        QCOMPARE(saved.keep.kind, KeepReason::Kind::Changed);
        QCOMPARE(ReadAll(path), damaged);
        QCOMPARE(ReadAll(dir.filePath(u"list-unsaved.txt"_s)), kOurs);
    }

    // The session's own saves are no change from elsewhere; nor is a wait while a box is
    // open, which merges once it closes.
    void ownWritesAreNoChangeAndABoxHoldsTheMerge()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path, kOurs));
        Document document(path);
        QCOMPARE(document.Load(), LoadReport());
        bool boxOpen = false;
        document.WatchFile([&boxOpen] { return !boxOpen; });
        QSignalSpy merged(&document, &Document::Merged);
        document.Films().SetChecked(1, true);
        QVERIFY(document.Save(ListFile::Road::Close, AfterSave::GoesOn, kSilent));
        QTest::qWait(800);
        QCOMPARE(merged.count(), 0);

        boxOpen = true;
        QVERIFY(RenameOver(path, kTheirs));
        QTest::qWait(800);
        QCOMPARE(merged.count(), 0);
        boxOpen = false;
        QTRY_COMPARE(merged.count(), 1);
        QCOMPARE(document.Films().Count(), 3);
    }

    // Another program writes the list over and over while the session closes: a rename
    // over it, or a rewrite in place, at any moment. Its last film is never lost: either
    // the close merged it in, or it came after the close. The session's own film is in the
    // list, beside it, or written over by a writer that came after the close.
    void writerRacingTheCloseLosesNothing()
    {
        QRandomGenerator random(33);
        for (int round = 0; round < 60; ++round) {
            QTemporaryDir dir;
            const QString path = dir.filePath(u"list.txt"_s);
            QVERIFY(WriteAll(path, kOurs));
            Document document(path);
            QCOMPARE(document.Load(), LoadReport());
            document.Films().Add(u"2014.01.01 |  Mine"_s);
            const QByteArray theirs = kOurs + "2015.01.01 |  Theirs " + QByteArray::number(round) + "\r\n";
            const bool rename = round % 2 == 0;
            const int pause = random.bounded(1500);
            std::thread writer([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(pause));
                // Windows lets no one write or rename over a file while another reads it
                // without sharing those: a writer there tries again, as sync programs do
                for (int attempt = 0; attempt < 2000; ++attempt) {
                    if (rename ? RenameOver(path, theirs) : WriteAll(path, theirs))
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            QVERIFY(document.Save(ListFile::Road::End, AfterSave::Ends, kSilent));
            writer.join();
            const QByteArray now = ReadAll(path);
            QVERIFY2(now.contains(QByteArray("Theirs " + QByteArray::number(round))),
                     qPrintable(u"round %1: "_s.arg(round) + QString::fromLatin1(now)));
            const QByteArray beside = ReadAll(dir.filePath(u"list-unsaved.txt"_s));
            QVERIFY2(now.contains("Mine") || beside.contains("Mine") || now == theirs,
                     qPrintable(u"round %1"_s.arg(round)));
        }
    }
};

QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
