#pragma once

#include <QString>

// An installed program lives in <prefix>/bin with its own files in <prefix>/share/vandrel;
// a program run from its build folder has no such folder beside it.
inline constexpr const char* InstalledDataRelative = "../share/vandrel";

// <prefix>/share/vandrel of a program installed in `executableFolder`; empty for one run
// from its build folder.
QString InstalledDataFolder(const QString& executableFolder);
QString InstalledDataFolder();

// Where cycle logs go. Beside the executable when it runs from its build folder; for an
// installed program, whose folder is not the user's to write, "Vandrel" in the user's
// documents folder.
QString DefaultLogFolder(const QString& executableFolder);
QString DefaultLogFolder();
