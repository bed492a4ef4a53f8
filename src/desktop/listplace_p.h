#pragma once

// What the two halves of the list's place share (listplace_unix.cpp, listplace_win.cpp).

#include <QByteArray>
#include <QString>

namespace ListPlaces {

// Each system's half. The canonical form of path, as bytes in UTF-8 on Windows; the part
// that does not exist yet is kept as given.
[[nodiscard]] QByteArray CanonicalBytes(const QString &path);

// Each system's half. One folder's identity, however it is reached; empty when it cannot
// be known (the folder does not exist).
[[nodiscard]] QByteArray FolderIdentity(const QByteArray &folder);

} // namespace ListPlaces
