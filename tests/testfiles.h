#pragma once

#include "listfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QString>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cstdio>
#endif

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

// Writes bytes to a file of their own beside path and renames it over path, as a sync
// program or an editor that saves whole does. rename() replaces no file on Windows.
inline bool RenameOver(const QString &path, QByteArrayView bytes, const QString &suffix = QStringLiteral(".sync-tmp"))
{
    const QString temporary = path + suffix;
    if (!WriteAll(temporary, bytes))
        return false;
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(temporary).utf16()),
                       reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), MOVEFILE_REPLACE_EXISTING)
           != 0;
#else
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
#endif
}

// What loading says of a text that a NUL byte at offset, on the given line, cut short.
inline LoadReport DamagedAt(qint64 offset, qsizetype line)
{
    return {{}, {KeepReason::Kind::CutByNul, offset, line, {}}};
}

// What a load reported, in a failing comparison's message: the kinds by their numbers,
// and the details that go with them.
inline char *toString(const LoadReport &report)
{
    const QString text = QStringLiteral("error %1 \"%2\" (%3), keep %4 at %5 line %6 (%7)")
                             .arg(int(report.error.kind))
                             .arg(report.error.path, report.error.why)
                             .arg(int(report.keep.kind))
                             .arg(report.keep.offset)
                             .arg(report.keep.line)
                             .arg(report.keep.why);
    return qstrdup(text.toUtf8().constData());
}
