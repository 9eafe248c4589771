/*
 * Finds an installed program's data folder and the default cycle log folder, each from a given
 * executable folder or from the running program's own.
 */
#include "app/install_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

QString InstalledDataFolder(const QString& executableFolder) {
    QDir data(QDir(executableFolder).filePath(InstalledDataRelative));
    return data.exists() ? data.canonicalPath() : QString();
}

QString InstalledDataFolder() {
    return InstalledDataFolder(QCoreApplication::applicationDirPath());
}

QString DefaultLogFolder(const QString& executableFolder) {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With no documents folder, the logs go beside the executable even for an installed program.
    if (InstalledDataFolder(executableFolder).isEmpty() || documents.isEmpty())
        return executableFolder;
    return QDir(documents).filePath("Vandrel");
}

QString DefaultLogFolder() {
    return DefaultLogFolder(QCoreApplication::applicationDirPath());
}
