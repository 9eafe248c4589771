/*
 * Turns a failed file operation into a message for the user: a nonzero errno gives the C library's
 * locale text, and otherwise Qt's error kind picks a fixed Russian phrase.
 */
#include "platform/files/system_error.h"

#include <cstring>

QString SystemErrorMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString FileErrorText(const QFileDevice& file, int error) {
    // Zero means the failing call set no errno (callers clear it first), so only then does Qt's
    // error kind decide.
    if (error != 0)
        return SystemErrorMessage(error);
    switch (file.error()) {
        case QFileDevice::ReadError:
            return "ошибка чтения";
        case QFileDevice::WriteError:
            return "ошибка записи";
        case QFileDevice::ResourceError:
            return "нет места на диске или других ресурсов системы";
        case QFileDevice::PermissionsError:
            return "нет прав";
        case QFileDevice::OpenError:
            return "файл не открывается";
        case QFileDevice::RenameError:
            return "файл не переименовывается";
        default:
            return "неизвестная ошибка";
    }
}
