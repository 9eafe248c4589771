#include "history/line_file.h"

#include <algorithm>
#include <cerrno>

namespace {

const char* NoRoom = "нет места на диске";

// Readable by all and writable by the owner, as far as the user's umask allows. Windows has
// no umask: Qt writes the same rights into the new file's access list.
constexpr QFileDevice::Permissions LinePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::ReadOther;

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
    if (!file->open(mode, LinePermissions)) {
        failure = file->errorString();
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
    if (cutAt) {
        if (!file->resize(*cutAt)) {
            failure = file->errorString();
            return false;
        }
        cutAt.reset();
    }
    qint64 end = file->size();
    int error = 0;
    qint64 written = WriteUpToRoom(line, error);
    if (written == static_cast<qint64>(line.size())) {
        failure.clear();
        return true;
    }
    if (written > 0) {
        if (file->resize(end)) {
            if (diskRoom && *diskRoom)
                **diskRoom += written;
        } else {
            cutAt = end;
        }
    }
    failure = error == ENOSPC ? QString(NoRoom) : file->errorString();
    return false;
}

qint64 LineFile::WriteUpToRoom(const std::string& line, int& error) {
    qint64 size = static_cast<qint64>(line.size());
    std::optional<qint64>* room = diskRoom && *diskRoom ? diskRoom : nullptr;
    qint64 allowed = room ? std::clamp<qint64>(**room, 0, size) : size;
    errno = 0;
    qint64 written = allowed > 0 ? std::max<qint64>(file->write(line.data(), allowed), 0) : 0;
    error = allowed < size ? ENOSPC : errno;
    if (room)
        **room -= written;
    return written;
}
