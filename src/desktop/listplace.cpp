#include "listplace.h"
#include "listplace_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

const QString kListName = u"list.txt"_s;

} // namespace

QString ListPlaces::NoProgramDirectory(const QString &why)
{
    return u"Cannot find the directory of the program, where list.txt is kept. %1"_s.arg(why);
}

ListPlace FindListFile(ListHome home)
{
    QString error;
    const QString beside = ProgramDirectory(&error);
    if (beside.isEmpty())
        return {{}, error};
    const QString besidePath = beside + u'/' + kListName;
    if (home == ListHome::BesideProgram || QFileInfo::exists(besidePath))
        return {besidePath, {}};

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return {{}, u"Cannot find the folder for the user's data, where list.txt is kept."_s};
    // Made now, so that the list can be created there when the window closes; if it
    // cannot be, that close says why.
    QDir().mkpath(folder);
    return {folder + u'/' + kListName, {}};
}

QByteArray ListKey(const QString &path)
{
    const QByteArray canonical = ListPlaces::CanonicalBytes(path);
    const qsizetype slash = canonical.lastIndexOf('/');
    const QByteArray folder = canonical.left(slash);
    const QByteArray identity = ListPlaces::FolderIdentity(folder);
    // a folder that is not there yet is known by its path, which never looks like an identity
    const QByteArray key = (identity.isEmpty() ? folder : identity) + canonical.mid(slash);
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
}
