#pragma once

// How the desktop recognises the program: the icon of its window (the icon theme's "kestrune",
// or the one built into the program where the theme has none) and the name of its desktop entry,
// which Wayland desktops use to match the window to its menu entry and taskbar icon.

#include <QIcon>
#include <QString>

namespace kestrune {

// The installed desktop entry's name, without ".desktop".
inline const QString kDesktopFileName = QStringLiteral("io.github.kestrune.kestrune");

// The theme's "kestrune" icon, or the built-in one in all its sizes.
[[nodiscard]] QIcon applicationIcon();

// Sets the desktop file name and the icon every window of the program gets. Needs the
// QGuiApplication.
void applyApplicationIdentity();

}  // namespace kestrune
