// The firmware file reader on its own: the lines it gives are the file's lines, in order,
// with nothing added or lost but the line ends, and a file is refused for the first line
// too long to go out whole, and for no other.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "formats/firmware_file.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "invariant broken: %s\n", what);
        abort();
    }
}

// The length of the line end at `at`: CR LF counts as one end.
size_t LineEnd(std::string_view bytes, size_t at) {
    if (at >= bytes.size())
        return 0;
    if (bytes[at] == '\r')
        return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
    return bytes[at] == '\n' ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    formats::FirmwareFile file = formats::ParseFirmwareFile(bytes);
    // Walking the input along the lines given must cross every byte once.
    size_t at = 0;
    std::optional<int> tooLong;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const std::string& line = file.lines[i];
        Check(line.find_first_of("\r\n") == std::string::npos, "a line holds no line end");
        Check(bytes.substr(at, line.size()) == line, "a line of the input, in order");
        at += line.size();
        const size_t end = LineEnd(bytes, at);
        Check(end > 0 || at == size, "a line ends at a line end or at the end");
        Check(end > 0 || !line.empty(), "no empty line after the last line end");
        at += end;
        if (line.size() > formats::FirmwareMaxLineLength && !tooLong)
            tooLong = static_cast<int>(i) + 1;
        const std::string sent = formats::SentLine(line);
        Check(sent.size() == line.size() + 2 && sent.compare(0, line.size(), line) == 0 &&
                  sent.ends_with("\r\n"),
              "a line goes out whole with CR LF");
        Check(tooLong || sent.size() <= formats::FirmwareMaxLineLength + 2,
              "what goes out fits the send path");
    }
    Check(at == size, "every byte read into a line or a line end");
    Check(file.tooLong == tooLong, "refused for the first line too long, and only for it");
    if (file.tooLong) {
        const QString message = formats::FirmwareRefusal(*file.tooLong, "f");
        Check(message.startsWith(QString("Строка %1 ").arg(*file.tooLong)), "names the line");
    }
    return 0;
}
