#pragma once

// What the two halves of the file replacer share (replacefile_unix.cpp, replacefile_win.cpp),
// and the list file's reader, which meets the same in the list's place.

#include <QString>
#include <QStringView>

namespace TemporaryFiles {

// Said where no call failed: the path holds something that is not a file of text.
inline constexpr char16_t kNotRegular[] = u"Not a regular file";

// A new name for the new file that is to replace the file called name (or to go beside it):
// hidden, and tagged so that no one gives a file of theirs that name by chance.
[[nodiscard]] QString TemporaryName(QStringView name);
// A name for the old file called name while the new one takes its place, where the file
// system renames over no file: tagged apart from the new files' names, so that no save
// takes it for a leftover of its own.
[[nodiscard]] QString AsideName(QStringView name);
// Whether candidate is such a name (TemporaryName's) for the file called name.
[[nodiscard]] bool IsTemporaryName(QStringView candidate, QStringView name);

// How many names a save tries before it gives up: for its new file, and beside the list.
inline constexpr int kMostNames = 10000;

} // namespace TemporaryFiles
