/*
 * Checks the firmware file reader and the helpers that send its lines. ParseFirmwareFile splits
 * text at CR LF, a lone CR or a lone LF, and keeps NUL bytes inside a line. It returns every line
 * whole, but names the 1-based number of the first line longer than FirmwareMaxLineLength.
 * SentLine ends each line with CR LF, and FirmwareRefusal builds the message naming the line and
 * the file's path.
 */
#include <gtest/gtest.h>

#include "formats/firmware_file.h"

namespace {

using formats::FirmwareFile;
using formats::ParseFirmwareFile;
using Lines = std::vector<std::string>;

TEST(FirmwareFile, SplitsAtEveryKindOfLineEnd) {
    struct Case {
        std::string text;
        Lines lines;
    } cases[] = {
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"", {}},
        {"\r\n", {""}},
        {"a\n\r", {"a", ""}},
        {"\r\r\n\n", {"", "", ""}},
        {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
    };
    for (const Case& c : cases) {
        FirmwareFile file = ParseFirmwareFile(c.text);
        EXPECT_EQ(file.lines, c.lines) << c.text;
        EXPECT_FALSE(file.tooLong) << c.text;
    }
}

TEST(FirmwareFile, TheFirstLineTooLongToGoWholeIsNamed) {
    const std::string fits(formats::FirmwareMaxLineLength, 'A');
    const std::string over = fits + "B";
    struct Case {
        std::string text;
        std::optional<int> tooLong;
    } cases[] = {
        {fits, std::nullopt},
        {fits + "\r\n" + fits + "\n", std::nullopt},
        {over, 1},
        {":00\r\n\r\n" + over + "\r\n" + over, 3},
        {fits + "\r" + fits + "\r\n" + over, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseFirmwareFile(c.text).tooLong, c.tooLong) << c.text.size();
    EXPECT_EQ(ParseFirmwareFile(over + "\r\n:00000001FF\r\n").lines, Lines({over, ":00000001FF"}))
        << "the lines stay whole for whoever shows them";
}

TEST(FirmwareFile, EachLineGoesOutWithCrLf) {
    EXPECT_EQ(formats::SentLine(":00000001FF"), ":00000001FF\r\n");
    EXPECT_EQ(formats::SentLine(""), "\r\n");
    EXPECT_EQ(formats::FirmwareRefusal(2, "/tmp/fw.hex"),
              "Строка 2 файла прошивки длиннее 252 символов, файл не отправлен: /tmp/fw.hex");
}

}  // namespace
