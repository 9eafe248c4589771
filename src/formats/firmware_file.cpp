/*
 * Splits firmware bytes into lines without their ends, noting the first line too long to send. It
 * also builds each line's outgoing form and the message for a refused file.
 */
#include "formats/firmware_file.h"

namespace formats {

FirmwareFile ParseFirmwareFile(std::string_view bytes) {
    FirmwareFile file;
    auto take = [&file](std::string_view line) {
        if (line.size() > FirmwareMaxLineLength && !file.tooLong)
            file.tooLong = static_cast<int>(file.lines.size()) + 1;
        file.lines.emplace_back(line);
    };
    size_t start = 0;
    for (size_t end; (end = bytes.find_first_of("\r\n", start)) != std::string_view::npos;) {
        take(bytes.substr(start, end - start));
        start = end + 1;
        // A CR directly followed by LF ends one line, not two.
        if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n')
            ++start;
    }
    // Trailing bytes without a line end make a last line.
    if (start < bytes.size())
        take(bytes.substr(start));
    return file;
}

std::string SentLine(std::string_view line) {
    std::string sent;
    sent.reserve(line.size() + 2);
    sent.append(line).append("\r\n");
    return sent;
}

QString FirmwareRefusal(int tooLong, const QString& path) {
    return QString("Строка %1 файла прошивки длиннее %2 символов, файл не отправлен: %3")
        .arg(tooLong)
        .arg(FirmwareMaxLineLength)
        .arg(path);
}

}  // namespace formats
