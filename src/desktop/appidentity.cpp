#include "appidentity.h"

#include "platform.h"

#include <QAccessible>
#include <QAccessibleApplication>
#include <QApplication>

namespace {

// The application's name is its id, which a screen reader would spell out; the user
// knows the program by its title.
class TitledApplication : public QAccessibleApplication
{
public:
    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QString::fromUtf16(kApplicationTitle) : QAccessibleApplication::text(t);
    }
};

QAccessibleInterface *ApplicationByTitle(const QString &className, QObject *object)
{
    if (object != nullptr && object == QCoreApplication::instance() && className == QLatin1StringView("QApplication"))
        return new TitledApplication;
    return nullptr;
}

} // namespace

void SetApplicationIdentity()
{
    QCoreApplication::setApplicationName(QString::fromUtf16(kDesktopId));
    QCoreApplication::setApplicationVersion(QStringLiteral(FILMS_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromUtf16(kDesktopId));
    QAccessible::installFactory(ApplicationByTitle);
}
