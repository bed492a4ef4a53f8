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

ListPlace FindListFile(ListHome home)
{
    QString why;
    const QString beside = ProgramDirectory(&why);
    if (beside.isEmpty())
        return {{}, ListPlace::Unknown::ProgramDirectory, why};
    const QString besidePath = beside + u'/' + kListName;
    if (home == ListHome::BesideProgram || QFileInfo::exists(besidePath))
        return {besidePath, ListPlace::Unknown::None, {}};

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return {{}, ListPlace::Unknown::DataFolder, {}};
    // Made now, so that the list can be created there when the window closes; if it
    // cannot be, that close says why.
    QDir().mkpath(folder);
    return {folder + u'/' + kListName, ListPlace::Unknown::None, {}};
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
