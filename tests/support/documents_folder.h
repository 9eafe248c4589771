#pragma once

#include <QDir>
#include <QFile>
#include <QStandardPaths>

// Points the desktop's documents folder at `folder` while it lives: Qt reads it from
// user-dirs.dirs in the settings folder, which each test run has of its own.
class DocumentsFolderAt {
  public:
    explicit DocumentsFolderAt(const QString& folder)
        : file(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                   .filePath("user-dirs.dirs")) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile dirs(file);
        dirs.open(QIODevice::WriteOnly | QIODevice::Truncate);
        dirs.write("XDG_DOCUMENTS_DIR=\"" + folder.toUtf8() + "\"\n");
    }
    ~DocumentsFolderAt() { QFile::remove(file); }
    DocumentsFolderAt(const DocumentsFolderAt&) = delete;
    DocumentsFolderAt& operator=(const DocumentsFolderAt&) = delete;

  private:
    QString file;
};
