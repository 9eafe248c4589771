#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A firmware file's bytes as the update sends them. The program does not read the firmware
// itself: whatever the file holds goes out line by line and the boot loader answers for
// each line. A line ends at CR LF, at a lone CR or at a lone LF; a line end at the very end
// of the file does not start another, empty line.
namespace formats {

// A line goes out with CR LF through the 254-character send path.
inline constexpr size_t FirmwareMaxLineLength = 252;

struct FirmwareFile {
    std::vector<std::string> lines;  // in file order, without their line ends
    // The 1-based number of the first line too long to go out whole. Sending it cut would
    // corrupt the firmware, so such a file is refused before anything is sent.
    std::optional<int> tooLong;
};

FirmwareFile ParseFirmwareFile(std::string_view bytes);

// What goes out for `line`: the line and CR LF, an empty line (or a file without lines)
// being the line end alone.
std::string SentLine(std::string_view line);

// The user's message for a file refused for its line `tooLong`, naming the file at `path`.
QString FirmwareRefusal(int tooLong, const QString& path);

}  // namespace formats
