// The cycle journal's reader on its own: it keeps at most the lines it may, each cut, the
// same whole or fed in pieces, and never gives an event a time it did not read.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/journal_format.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "invariant broken: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "journal_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    formats::JournalRead whole = formats::ParseJournal(bytes);
    Check(whole.lines.size() <= formats::JournalKeptLines, "at most the lines kept");
    Check(whole.leftOut >= 0, "a count left out");
    // Fed in pieces whose size the input's length chooses, the same lines.
    formats::JournalReader reader;
    const size_t piece = 1 + size % 13;
    for (size_t at = 0; at < size; at += piece)
        reader.Feed(bytes.substr(at, piece));
    Check(reader.Finish() == whole.lines, "pieces read as the whole");
    for (const QString& line : whole.lines) {
        Check(line.size() <= formats::JournalLineLength, "a line cut");
        formats::JournalEvent event = formats::ParseJournalLine(line);
        if (event.time) {
            Check(event.time->isValid(), "a valid time");
            Check(line.startsWith(event.time->toString("yyyy.MM.dd HH:mm:ss") + ' '),
                  "the time as the line wrote it");
        } else {
            Check(event.text == line && !event.capacity, "a line without a time stays whole");
        }
    }
    return 0;
}
