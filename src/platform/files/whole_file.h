#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/files/disk_room.h"

class QFile;

// A file that is written whole or not at all: the bytes go to a temporary file in the same
// folder, which is synced to the disk and only then renamed over the file's name, so a
// full disk or a failing write never leaves a cut file, nor replaces a good one with it.
// On Linux the file gets a new file's rights (0666 less the umask), also when it replaces
// an older one.
class WholeFile {
  public:
    explicit WholeFile(QString path, DiskRoom* diskRoom = nullptr);
    // A temporary file not committed is removed, and gives its room back.
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // `bytes` in the temporary file, on the disk. False, with Failure(), when they are not.
    bool Write(const QByteArray& bytes);
    // The temporary file becomes the file.
    bool Commit();

    const QString& Path() const { return path; }
    // Why the write or the commit failed, in the user's words.
    const QString& Failure() const { return failure; }

  private:
    bool Open();
    bool Fail(int error);

    QString path;
    DiskRoom* diskRoom;
    std::unique_ptr<QFile> temporary;
    qint64 taken = 0;  // of the disk room, by the temporary file
    QString failure;
};
