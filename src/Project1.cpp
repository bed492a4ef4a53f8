#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "appidentity.h"
#include "listplace.h"
#include "lostwindow.h"
#include "messages.h"
#include "onewindow.h"
#include "platform.h"
#include "sessionend.h"
#include "windowkit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Which copy this is was settled when it was built: the installed program keeps a list
// of its own in the user's data folder, every other copy beside itself.
#ifdef FILMS_INSTALLED_COPY
constexpr ListHome kListHome = ListHome::DataFolder;
#else
constexpr ListHome kListHome = ListHome::BesideProgram;
#endif

// The options that Qt's window system takes off the command line once the application is
// made (QGuiApplication's and QApplication's, and the X11 platform's on Linux), known here
// so that they are let through before it is.
void AcceptWindowSystemOptions(QCommandLineParser &parser)
{
    const auto accept = [&parser](const QString &name, const QString &value = {}) {
        QCommandLineOption option(name, QString(), value);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    for (const char16_t *name : {u"platform", u"platformpluginpath", u"platformtheme", u"plugin", u"qwindowgeometry",
                                 u"qwindowicon", u"qwindowtitle", u"session", u"style", u"stylesheet"})
        accept(QString::fromUtf16(name), u"value"_s);
    for (const char16_t *name : {u"reverse", u"testability", u"widgetcount"})
        accept(QString::fromUtf16(name));
#ifdef Q_OS_LINUX
    for (const char16_t *name : {u"display", u"name", u"visual", u"geometry", u"icon", u"title"})
        accept(QString::fromUtf16(name), u"value"_s);
    for (const char16_t *name : {u"nograb", u"dograb"})
        accept(QString::fromUtf16(name));
#endif
}

enum class WindowSystemOptions { Accepted, Taken };

// Answers --help and --version, and ends the program on anything it does not understand.
// It runs first before the application connects to a display, so that the answers and
// the errors come in a terminal without one, then once more on what the window system
// left of the command line.
void AnswerCommandLine(const QStringList &arguments, WindowSystemOptions windowSystem)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Films (Фильмы): a list of awaited films with their DVD release dates, kept in list.txt."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    if (windowSystem == WindowSystemOptions::Accepted)
        AcceptWindowSystemOptions(parser);
    // -reverse and the like are the window system's options, not -r -e -v ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // the answers (and, on Windows, their box) name the program as it is called, not by
    // its desktop id
    const QString id = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral(FILMS_PROGRAM));
    parser.process(arguments); // ends the program on --help, --version or an error
    if (!parser.positionalArguments().isEmpty())
        parser.showHelp(1);
    QCoreApplication::setApplicationName(id);
}

} // namespace

int main(int argc, char *argv[])
{
    SetApplicationIdentity();
    if (argc > 1) {
        const QCoreApplication beforeDisplay(argc, argv);
        AnswerCommandLine(QCoreApplication::arguments(), WindowSystemOptions::Accepted);
    }
    QApplication app(argc, argv);
    AnswerCommandLine(QCoreApplication::arguments(), WindowSystemOptions::Taken);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/clapperboard.png")));
    // from the first box on: one that another program destroys is answered, not waited on
    AnswerLostWindows();

    SpeakRussian();

    const ListPlace place = FindListFile(kListHome);
    if (place.path.isEmpty()) {
        ShowErrorBox(Messages::Place(place));
        return 1;
    }
    ListOwner owner(place.path);
    switch (owner.ClaimList()) {
    case ListOwner::Claim::HandedOver:
        return 0;
    case ListOwner::Claim::NoAnswer:
        ShowErrorBox(Messages::NoAnswer(place.path));
        return 1;
    case ListOwner::Claim::Owned:
    case ListOwner::Claim::Unguarded:
        break;
    }

    // What a later start's request shows. It is set before the main window is made, so that
    // a request while the list loads brings forward the error box of the load, if one is
    // open (with none, the later start asks again). A window that another client destroyed
    // cannot be shown: the answer is no, and the later start waits for this one to save and
    // end.
    QPointer<TForm1> mainWindow;
    owner.SetShowWindow([&mainWindow] { return !WindowLost(mainWindow) && BringToFront(mainWindow); });
    if (const QString problem = Messages::Guard(owner.Problem()); !problem.isEmpty())
        ShowErrorBox(problem);
    // before the main window, so that a signal while the start's box is open saves the list
    // it loaded
    Document document(place.path);
    const SessionEnd sessionEnd(&document, [&document](AfterSave after) {
        return document.SaveOnTheWayOut(
            after, [&document](const ListFile::Saved &saved) { TellSaved(document.Path(), saved); });
    });
    TForm1 Form1(document);
    mainWindow = &Form1;
    TForm2 Form2(Form1.Films(), Form1.Listb(), &Form1);
    TAboutBox AboutBox(&Form1);
    Form1.SetOtherWindows(&Form2, &AboutBox);
    // the event loop would not see an end asked for before it runs
    if (const int code = EndCode(); code >= 0)
        return code;
    WatchForLostWindow(&Form1, EndWithoutWindow);
    Form1.show();
    return QApplication::exec();
}
