/*
 * Writes whole lines through a QFile opened unbuffered for writing only, passing each write
 * through BytesThatFit and TakeRoom on diskRoom. WriteWhole writes no more than the room allows.
 * After a short write it resizes the file back to its size before the write, and if that resize
 * fails it keeps the size in cutAt, so the next write cuts first. Failure holds the reason of the
 * last open or write.
 */
#include "history/line_file.h"

#include <algorithm>
#include <cerrno>

#include "platform/files/system_error.h"

namespace {

const char* NoRoom = "нет места на диске";

#ifdef Q_OS_WIN
// Windows has no umask: Qt writes these rights into the new file's access list, readable by
// all and writable by the owner.
constexpr QFileDevice::Permissions LinePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::ReadOther;
#else
// A new file's rights, 0666 less the user's umask, as the report beside the log gets them.
constexpr QFileDevice::Permissions LinePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
#endif

}  // namespace

bool LineFile::Create(const QString& path) {
    return Open(path, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool LineFile::OpenForAppend(const QString& path) {
    return Open(path, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

bool LineFile::Open(const QString& path, QIODevice::OpenMode mode) {
    file = std::make_unique<QFile>(path);
    cutAt.reset();
    // errno is cleared first, so FileErrorText sees only what this open set.
    errno = 0;
    if (!file->open(mode, LinePermissions)) {
        failure = FileErrorText(*file, errno);
        file.reset();
        return false;
    }
    failure.clear();
    return true;
}

void LineFile::Close() {
    if (file)
        file->close();
    file.reset();
}

bool LineFile::WriteWhole(const std::string& line) {
    if (!file)
        return false;
    // A cut left over from a failed resize is done before anything else; while the cut keeps
    // failing, nothing is written.
    if (cutAt) {
        errno = 0;
        if (!file->resize(*cutAt)) {
            failure = FileErrorText(*file, errno);
            return false;
        }
        cutAt.reset();
    }
    // The size before the write is where a short write is cut back to.
    qint64 end = file->size();
    int error = 0;
    qint64 written = WriteUpToRoom(line, error);
    if (written == static_cast<qint64>(line.size())) {
        failure.clear();
        return true;
    }
    if (written > 0) {
        // A partial write is undone and its bytes are handed back through TakeRoom; if the resize
        // fails, the cut waits in cutAt.
        if (file->resize(end)) {
            TakeRoom(diskRoom, -written);
        } else {
            cutAt = end;
        }
    }
    failure = error == ENOSPC ? QString(NoRoom) : FileErrorText(*file, error);
    return false;
}

qint64 LineFile::WriteUpToRoom(const std::string& line, int& error) {
    qint64 size = static_cast<qint64>(line.size());
    qint64 allowed = BytesThatFit(diskRoom, size);
    errno = 0;
    // A write that returns −1 counts as 0 bytes written.
    qint64 written = allowed > 0 ? std::max<qint64>(file->write(line.data(), allowed), 0) : 0;
    // When the room allows fewer bytes than the line has, the error is ENOSPC whatever the write
    // reported; a 40-byte line with 25 allowed writes 25 bytes and fails as no room.
    error = allowed < size ? ENOSPC : errno;
    TakeRoom(diskRoom, written);
    return written;
}
