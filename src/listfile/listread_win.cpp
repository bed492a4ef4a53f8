/*
 * Reads through a QFile that Impl holds from construction on, so its error text and name remain
 * available after a failed open.
 */
#include "listread_p.h"

#include <QFile>
#include <QFileInfo>

struct OpenListFile::Impl {
    explicit Impl(const QString &path)
        : file(path)
    {}
    QFile file;
};

OpenListFile::OpenListFile(const QString &path)
    : d(std::make_unique<Impl>(path))
{
    if (d->file.open(QIODevice::ReadOnly))
        return;
    why_ = d->file.errorString();
    // A file that exists but cannot be opened still counts as there.
    mayBeThere_ = QFileInfo::exists(path);
}

OpenListFile::~OpenListFile() = default;

bool OpenListFile::IsOpen() const
{
    return d->file.isOpen();
}

FileStamp OpenListFile::Stamp() const
{
    return StampOf(d->file.fileName());
}

qint64 OpenListFile::Read(char *data, qint64 size, QString *why)
{
    const qint64 n = d->file.read(data, size);
    if (n < 0)
        *why = d->file.errorString();
    return n;
}
