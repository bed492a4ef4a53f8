#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QString>

// A file's bytes, or "<missing>" so that a comparison shows the file was not there.
inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool WriteAll(const QString &path, QByteArrayView bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), bytes.size()) == bytes.size();
}

// What loading a list file's bytes from memory says, from what loading the file said at
// start: the reason it gives for leaving the file as it is, or the message itself.
inline QString WithoutFile(const QString &message, const QString &path)
{
    const QString start
        = QStringLiteral("The list file \"%1\" will be left as it is: ").arg(QDir::toNativeSeparators(path));
    const QString end = QStringLiteral(". This session's list will be saved beside it.");
    if (!message.startsWith(start) || !message.endsWith(end))
        return message;
    return message.sliced(start.size(), message.size() - start.size() - end.size());
}
