#include <gtest/gtest.h>

#include <string>

#include "formats/journal_format.h"

using formats::ParseJournalLine;

// A line's time is taken only as written: a time that cannot be read back as the same text
// is no time, and the line stays whole as the event's text.
TEST(JournalFormat, LinesTakenApart) {
    struct Case {
        const char* line;
        const char* time;    // empty for none
        long long capacity;  // -1 for none
        const char* text;
    } cases[] = {
        {"2026.12.15 06:44:19 Q=126 Пауза", "2026.12.15 06:44:19", 126, "Пауза"},
        {"2026.12.15 06:44:19 Связь потеряна", "2026.12.15 06:44:19", -1, "Связь потеряна"},
        {"2026.13.15 06:44:19 Q=1 Пауза", "", -1, "2026.13.15 06:44:19 Q=1 Пауза"},
        {"2026.12.15 06:44:1", "", -1, "2026.12.15 06:44:1"},
        {"2026.12.15 06:44:19Q=1 x", "", -1, "2026.12.15 06:44:19Q=1 x"},
        {"2026.12.15 06:44:19 Q=-5 x", "2026.12.15 06:44:19", -1, "Q=-5 x"},
        {"<b>Стоп</b>", "", -1, "<b>Стоп</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        formats::JournalEvent event = ParseJournalLine(QString::fromUtf8(c.line));
        EXPECT_EQ(event.time ? event.time->toString("yyyy.MM.dd HH:mm:ss") : QString(),
                  QString::fromUtf8(c.time));
        EXPECT_EQ(event.capacity.value_or(-1), c.capacity);
        EXPECT_EQ(event.text, QString::fromUtf8(c.text));
    }
}

// Fed in pieces of any size, the reader gives what it gives for the whole: the last lines,
// how many came before, a long line cut, a last line without its end.
TEST(JournalFormat, PiecesOfAnySizeReadAsTheWhole) {
    std::string bytes = std::string(2000, 'x') + "\r\n";
    for (int i = 1; i <= formats::JournalKeptLines + 3; ++i)
        bytes += "2026.12.15 06:44:19 Q=" + std::to_string(i) + " Пауза\r\n";
    bytes += "без конца";
    formats::JournalRead whole = formats::ParseJournal(bytes);
    ASSERT_EQ(whole.lines.size(), formats::JournalKeptLines);
    EXPECT_EQ(whole.leftOut, 5);
    EXPECT_EQ(whole.lines.last(), "без конца");
    EXPECT_EQ(whole.lines[0], "2026.12.15 06:44:19 Q=5 Пауза");
    for (size_t piece : {1u, 7u, 4096u}) {
        SCOPED_TRACE(piece);
        formats::JournalReader reader;
        for (size_t at = 0; at < bytes.size(); at += piece)
            reader.Feed(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(reader.Finish(), whole.lines);
        EXPECT_EQ(reader.LeftOut(), whole.leftOut);
    }
    EXPECT_EQ(formats::ParseJournal(std::string(1000, 'y') + "\n").lines[0].size(),
              formats::JournalLineLength);
}
