/*
 * Checks the Windows-1251 conversion functions byte by byte and character by character. Decoding
 * is compared with Qt's own converter as the outside reference; the later tests lean on Decode and
 * Encode themselves, so a wrong table entry shows best in the first one. Upper-casing is checked
 * on characters through AnsiUpper and on bytes through UpperBytes, and the two must agree.
 */
#include "cp1251.h"

#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCp1251 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesLikeTheSystemCodec()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        QStringDecoder system("windows-1251");
#ifdef Q_OS_WIN
        if (!system.isValid())
            QSKIP("this Qt has no ICU, so no windows-1251 converter to compare the table with");
#endif
        QVERIFY(system.isValid());
        const QString expected = system.decode(all);
        const QString ours = Cp1251::Decode(all);
        // One character per byte has to come out, or the indexes below would pair a byte with
        // another byte's character.
        QCOMPARE(ours.size(), 256);
        for (int b = 0; b < 256; ++b) {
            if (b == 0x98)
                continue; // unassigned: we keep the byte as U+0098 whatever ICU does
            QCOMPARE(ours[b], expected[b]);
        }
        QCOMPARE(ours[0x98], QChar(0x98));
    }

    void everyByteSurvives()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        // Two bytes that decoded to the same character could not both come back, so this also
        // shows that the 256 characters differ; 0x98 takes part through U+0098.
        QCOMPARE(Cp1251::Encode(Cp1251::Decode(all)), all);
    }

    void unmappableBecomesQuestionMark_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("latin") << u"abc"_s << QByteArray("abc");
        QTest::newRow("cyrillic") << u"Ёж"_s << QByteArray("\xA8\xE6");
        QTest::newRow("german") << u"Straße"_s << QByteArray("Stra?e");
        QTest::newRow("cjk") << u"x\u4E2Dy"_s << QByteArray("x?y");
        // The literal is split because a hex escape takes in every hex digit after it, so \xAC and
        // b would read as one number. The emoji is a surrogate pair, two UTF-16 units, and must
        // still give a single ?.
        QTest::newRow("emoji is one character") << QString::fromUtf8("a\xF0\x9F\x8E\xAC"
                                                                     "b")
                                                << QByteArray("a?b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
    }
    void unmappableBecomesQuestionMark()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Cp1251::Encode(text), bytes);
        // Fit has to give the text as it reads after encoding and decoding: Straße becomes Stra?e.
        QCOMPARE(Cp1251::Fit(text), Cp1251::Decode(bytes));
    }

    void ansiUpper_data()
    {
        QTest::addColumn<QChar>("lower");
        QTest::addColumn<QChar>("upper");
        QTest::newRow("a") << QChar(u'a') << QChar(u'A');
        QTest::newRow("м") << QChar(u'м') << QChar(u'М');
        QTest::newRow("ё") << QChar(u'ё') << QChar(u'Ё');
        QTest::newRow("ґ") << QChar(u'ґ') << QChar(u'Ґ');
        QTest::newRow("і") << QChar(u'і') << QChar(u'І');
        QTest::newRow("ў") << QChar(u'ў') << QChar(u'Ў');
        QTest::newRow("џ") << QChar(u'џ') << QChar(u'Џ');
        QTest::newRow("µ has no capital in the code page") << QChar(u'µ') << QChar(u'µ');
        QTest::newRow("digit") << QChar(u'7') << QChar(u'7');
        QTest::newRow("capital stays") << QChar(u'Я') << QChar(u'Я');
    }
    void ansiUpper()
    {
        QFETCH(QChar, lower);
        QFETCH(QChar, upper);
        QCOMPARE(Cp1251::AnsiUpper(lower), upper);
        // and the same on the code page's bytes, which is how lines are compared in place
        const QByteArray byte = Cp1251::Encode(QString(lower));
        // The unsigned cast keeps the index within 0 to 255 where char is signed: м is byte 0xEC,
        // which would otherwise be a negative index.
        QCOMPARE(char(Cp1251::UpperBytes()[std::uint8_t(byte[0])]), Cp1251::Encode(QString(upper))[0]);
    }

    // Every byte's upper case is the byte of its character's: no byte strays out of the
    // code page or onto another letter's capital.
    void upperBytesAgreeWithAnsiUpper()
    {
        for (int b = 0; b < 256; ++b) {
            const QByteArray byte(1, char(b));
            const QByteArray upper = Cp1251::Encode(QString(Cp1251::AnsiUpper(Cp1251::Decode(byte)[0])));
            QCOMPARE(char(Cp1251::UpperBytes()[std::size_t(b)]), upper[0]);
        }
    }
};

QTEST_GUILESS_MAIN(TestCp1251)
#include "tst_cp1251.moc"
