/*
 * Writes a file whole: Write opens a fresh hidden file beside the target, writes the bytes
 * unbuffered within the disk room, syncs and closes it, and Commit then renames it over the
 * target. Failing steps after the temporary exists end in Fail, which records the message, removes
 * the temporary and gives back its room. The destructor does the same for a temporary that was
 * never committed; after Commit the room stays taken.
 */
#include "platform/files/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>

#include "platform/files/system_error.h"

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Windows has no umask; the folder's access list gives the new file its rights.
bool OpenNew(QFile& file) {
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
}
bool Sync(QFile& file) {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
}
bool RenameOver(const QString& from, const QString& to) {
    return MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
#else
// The system takes the user's umask off these, as for any new file.
constexpr QFileDevice::Permissions NewFileRights =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
bool OpenNew(QFile& file) {
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                     NewFileRights);
}
bool Sync(QFile& file) {
    return fsync(file.handle()) == 0;
}
bool RenameOver(const QString& from, const QString& to) {
    // std::rename replaces an existing target in one step on POSIX systems, so readers see either
    // the old file or the new one, never neither.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
#endif

}  // namespace

WholeFile::WholeFile(QString path, DiskRoom* diskRoom)
    : path(std::move(path)), diskRoom(diskRoom) {}

WholeFile::~WholeFile() {
    if (temporary) {
        temporary->remove();
        TakeRoom(diskRoom, -taken);
    }
}

// Always returns false, so a failing step can end with return Fail(...); without a temporary, as
// after the open loop, errno alone gives the reason.
bool WholeFile::Fail(int error) {
    failure = "Не могу записать " + QDir::toNativeSeparators(path) + ": " +
              (temporary ? FileErrorText(*temporary, error) : SystemErrorMessage(error));
    if (temporary) {
        temporary->remove();
        TakeRoom(diskRoom, -taken);
    }
    temporary.reset();
    taken = 0;
    return false;
}

// A hidden name beside the file that no other file has.
bool WholeFile::Open() {
    QFileInfo target(path);
    // NewOnly makes the open fail with EEXIST when the random name is taken, and only that error
    // tries another name; after 100 taken names the write fails with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = QString(".%1.%2")
                           .arg(target.fileName())
                           .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
        temporary = std::make_unique<QFile>(target.dir().filePath(name));
        errno = 0;
        if (OpenNew(*temporary))
            return true;
        const int error = errno;
        if (error != EEXIST) {
            // Nothing of ours to remove.
            failure = "Не могу записать " + QDir::toNativeSeparators(path) + ": " +
                      FileErrorText(*temporary, error);
            temporary.reset();
            return false;
        }
    }
    temporary.reset();
    return Fail(EEXIST);
}

bool WholeFile::Write(const QByteArray& bytes) {
    if (!Open())
        return false;
    const qint64 size = bytes.size();
    const qint64 fits = BytesThatFit(diskRoom, size);
    // errno is cleared before each system call so that a value left by earlier code is not
    // reported as this failure's cause.
    errno = 0;
    qint64 written = fits > 0 ? temporary->write(bytes.constData(), fits) : 0;
    // A room smaller than the bytes writes only what fits and then fails as a full disk: room 100
    // and size 250 write 100 bytes and report ENOSPC.
    if (written != size)
        return Fail(fits < size ? ENOSPC : errno);
    errno = 0;
    if (!Sync(*temporary))
        return Fail(errno);
    temporary->close();
    if (temporary->error() != QFileDevice::NoError)
        return Fail(errno);
    // The room is taken only once the bytes are on the disk, and taken lets Fail or the destructor
    // give back exactly this much.
    TakeRoom(diskRoom, size);
    taken = size;
    failure.clear();
    return true;
}

bool WholeFile::Commit() {
    if (!temporary)
        return false;
    errno = 0;
    if (!RenameOver(temporary->fileName(), path))
        return Fail(errno);
    // Dropping the temporary keeps the destructor from removing the file now at path and from
    // giving its room back.
    temporary.reset();
    return true;
}
