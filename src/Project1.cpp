#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "appidentity.h"
#include "listplace.h"
#include "lostwindow.h"
#include "onewindow.h"
#include "platform.h"
#include "sessionend.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace {

// Which copy this is was settled when it was built: the installed program keeps a list
// of its own in the user's data folder, every other copy beside itself.
#ifdef FILMS_INSTALLED_COPY
constexpr ListHome kListHome = ListHome::DataFolder;
#else
constexpr ListHome kListHome = ListHome::BesideProgram;
#endif

void DescribeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        u"Films (Фильмы): a list of awaited films with their DVD release dates, kept in list.txt."_s);
    parser.addHelpOption();
    parser.addVersionOption();
}

// --help and --version answer before the application connects to a display, so that they
// work in a terminal without one.
void AnswerCommandLine(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    // -reverse and the like are the window system's options, not -r -e -v ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    (void)parser.parse(QCoreApplication::arguments());
    if (parser.isSet(u"help"_s))
        parser.showHelp();
    if (parser.isSet(u"help-all"_s))
        parser.process(QStringList{QCoreApplication::arguments().constFirst(), u"--help-all"_s});
    if (parser.isSet(u"version"_s))
        parser.showVersion();
}

} // namespace

int main(int argc, char *argv[])
{
    SetApplicationIdentity();
    if (argc > 1)
        AnswerCommandLine(argc, argv);
    QApplication app(argc, argv);
    {
        // what is left once Qt took its own options: nothing else is understood
        QCommandLineParser parser;
        DescribeCommandLine(parser);
        parser.process(app);
        if (!parser.positionalArguments().isEmpty())
            parser.showHelp(1);
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/clapperboard.png")));

    // Russian dates and month names in the date picker, whatever the machine's locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    const ListPlace place = FindListFile(kListHome);
    if (place.path.isEmpty()) {
        ShowErrorBox(place.error);
        return 1;
    }
    ListOwner owner(place.path);
    switch (owner.ClaimList()) {
    case ListOwner::Claim::HandedOver:
        return 0;
    case ListOwner::Claim::NoAnswer:
        ShowErrorBox(u"The list \"%1\" is open in another window of the program, which does not answer."_s.arg(
            QDir::toNativeSeparators(place.path)));
        return 1;
    case ListOwner::Claim::Owned:
    case ListOwner::Claim::Unguarded:
        break;
    }

    // set before the main window is made: an error box while it loads is shown instead
    // a window that another client destroyed cannot be shown: the later start waits for
    // this one to save and end instead
    owner.SetShowWindow([] { return !WindowLost() && BringToFront(Form1); });
    if (!owner.Problem().isEmpty())
        ShowErrorBox(owner.Problem());
    TForm1 form1(place.path);
    Form1 = &form1;
    TForm2 form2(&form1);
    Form2 = &form2;
    TAboutBox aboutBox(&form1);
    AboutBox = &aboutBox;
    const SessionEnd sessionEnd(&form1, [] { return Form1->FormClose(); });
    WatchForLostWindow(&form1, EndWithoutWindow);
    form1.show();
    return QApplication::exec();
}
