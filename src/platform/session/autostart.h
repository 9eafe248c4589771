#pragma once

#include <QString>

// The program started with the user's session, so that a computer that comes back after a
// power cut takes up an unfinished cycle by itself: an XDG autostart entry on Linux
// (~/.config/autostart/vandrel.desktop), the user's Run key on Windows.
namespace autostart {

bool Enabled();
// Adds the entry for the executable at `program`, or removes it; false when that failed.
bool SetEnabled(bool on, const QString& program);

// The text of the Linux entry for `program`, its path quoted as the desktop entry
// format asks, so a path with spaces or quotes starts that program and nothing else.
QString DesktopEntry(const QString& program);

}  // namespace autostart
