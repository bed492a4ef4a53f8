#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "platform.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf16(kApplicationTitle));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/clapperboard.png")));

    // Russian dates and month names in the date picker, whatever the machine's locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    TForm1 form1;
    Form1 = &form1;
    TForm2 form2(&form1);
    Form2 = &form2;
    TAboutBox aboutBox(&form1);
    AboutBox = &aboutBox;
    SaveOnSessionEnd(&form1, [] { return Form1->FormClose(); });
    form1.show();
    return QApplication::exec();
}
