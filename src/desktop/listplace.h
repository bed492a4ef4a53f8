#pragma once

#include <QByteArray>
#include <QString>

// Where list.txt is. A list beside the program is always the one used, so a portable
// copy, the build tree and lists made before a copy was installed keep working. Without
// one, a portable copy makes its list there; an installed copy (a program directory like
// /usr/bin is not the user's) keeps it in the user's data folder, so that everyone who
// runs one installed program has a list of their own.
enum class ListHome {
    BesideProgram,
    DataFolder,
};

struct ListPlace {
    enum class Unknown {
        None,
        ProgramDirectory, // the system does not say where the program is: why, if it says why
        DataFolder,       // there is no folder for the user's data
    };
    QString path; // the path to open; empty when the place cannot be known
    Unknown unknown = Unknown::None;
    QString why;
};

[[nodiscard]] ListPlace FindListFile(ListHome home);

// The directory of the running program as a path Qt can open, from the system's own
// record of it (the bytes of /proc/self/exe on Linux, the wide module path on Windows),
// so that a directory name that is not valid UTF-8 still leads to it. Empty when the system
// does not say, with its reason, if it gives one, in *why.
[[nodiscard]] QString ProgramDirectory(QString *why);

// One name for one list, however it is reached (symbolic links, relative paths, a bind
// mount or another path to its folder): the SHA-256, in hex, of its folder's identity
// (device and inode; volume and file index on Windows) and its canonical file name. A
// folder that does not exist yet is known by its canonical path instead. Names of
// per-list things (locks, sockets) use it.
[[nodiscard]] QByteArray ListKey(const QString &path);
