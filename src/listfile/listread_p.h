#pragma once

// Opening the list's file for reading and reading it, each system's half
// (listread_unix.cpp, listread_win.cpp), for the list file's reader.

#include "replacefile.h"

#include <QString>

#include <memory>

class OpenListFile
{
public:
    // Opens path for reading without waiting, and only where it is a regular file, so that
    // a FIFO or a device in its place neither hangs the program nor is read.
    explicit OpenListFile(const QString &path);
    ~OpenListFile();
    OpenListFile(const OpenListFile &) = delete;
    OpenListFile &operator=(const OpenListFile &) = delete;

    [[nodiscard]] bool IsOpen() const;
    // Why it could not be opened, and whether a file may be there all the same (one that
    // is not there at all is no list behind a passing fault).
    [[nodiscard]] const QString &Why() const { return why_; }
    [[nodiscard]] bool MayBeThere() const { return mayBeThere_; }
    // The stamp of the open file, as it is now.
    [[nodiscard]] FileStamp Stamp() const;
    // Up to size bytes; -1 with the system's reason in *why.
    qint64 Read(char *data, qint64 size, QString *why);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString why_;
    bool mayBeThere_ = true;
};
