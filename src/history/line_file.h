#pragma once

#include <QFile>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/disk_room.h"

// A text file that grows a whole line at a time: each line goes to the OS in one write at
// the end of the file, with no buffering here, so a crash or power loss loses at most the
// line being written, and a short write (a full disk) is cut back so the next line never
// glues onto a torn one. Other programs may read the file meanwhile.
class LineFile {
  public:
    // `diskRoom`: the program's stand-in for the free room of the disk (see DiskRoom).
    explicit LineFile(DiskRoom* diskRoom = nullptr) : diskRoom(diskRoom) {}

    // Creates `path` afresh (an earlier file of that name is replaced).
    bool Create(const QString& path);
    bool OpenForAppend(const QString& path);
    void Close();
    bool IsOpen() const { return file != nullptr; }
    // The OS handle of the open file; -1 when none is open.
    int Handle() const { return file ? file->handle() : -1; }

    // `line` whole at the end of the file, or nothing.
    bool WriteWhole(const std::string& line);
    // Why the last open or write failed, in the user's words; empty after a success.
    const QString& Failure() const { return failure; }

  private:
    bool Open(const QString& path, QIODevice::OpenMode mode);
    qint64 WriteUpToRoom(const std::string& line, int& error);

    DiskRoom* diskRoom;
    std::unique_ptr<QFile> file;
    // Where a torn line must be cut off before anything else is written.
    std::optional<qint64> cutAt;
    QString failure;
};
