#pragma once

// How the desktop knows the program: one reverse-DNS id, taken from the program's web
// address, names its desktop entry, its icon, its metainfo, its data folder and its
// windows' class (WM_CLASS, the Wayland app id). The id is plain ASCII, so the window
// manager shows it as it is and matches it with the desktop entry's StartupWMClass.
inline constexpr char16_t kDesktopId[] = u"org.example.Films";

// Sets the application's name (the id), version and desktop file name, and keeps the
// name that assistive technology announces the application title. Call before the
// application object is made.
void SetApplicationIdentity();
