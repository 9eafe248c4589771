#include "formats/journal_format.h"

#include <QFile>

#include "platform/numtext/numtext.h"

namespace formats {
namespace {

constexpr const char* TimeForm = "yyyy.MM.dd HH:mm:ss";
constexpr qsizetype TimeLength = 19;
// Bytes of a line read before it is cut: enough for JournalLineLength characters of UTF-8.
constexpr size_t KeptBytes = 4 * JournalLineLength;

// The time a line begins with, only when it reads back as the very same text: a time that
// does not exist in the local zone (the hour skipped in spring) is not shifted into another.
std::optional<QDateTime> TimeOf(const QString& line) {
    if (line.size() < TimeLength)
        return std::nullopt;
    const QString text = line.left(TimeLength);
    QDateTime time = QDateTime::fromString(text, TimeForm);
    if (!time.isValid() || time.toString(TimeForm) != text)
        return std::nullopt;
    return time;
}

}  // namespace

JournalEvent ParseJournalLine(const QString& line) {
    JournalEvent event;
    event.time = TimeOf(line);
    if (!event.time || line.size() == TimeLength || line[TimeLength] != ' ') {
        event.time.reset();
        event.text = line;
        return event;
    }
    QString rest = line.mid(TimeLength + 1);
    if (rest.startsWith("Q=")) {
        qsizetype space = rest.indexOf(' ');
        QString number = rest.mid(2, space < 0 ? -1 : space - 2);
        if (auto q = numtext::ParseInteger(number.toStdString()); q && *q >= 0) {
            event.capacity = *q;
            rest = space < 0 ? QString() : rest.mid(space + 1);
        }
    }
    event.text = rest;
    return event;
}

void JournalReader::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        open = true;
        size_t lineFeed = bytes.find('\n');
        std::string_view part = bytes.substr(0, lineFeed);
        if (line.size() < KeptBytes)
            line.append(part.substr(0, KeptBytes - line.size()));
        if (lineFeed == std::string_view::npos)
            return;
        EndLine();
        bytes.remove_prefix(lineFeed + 1);
    }
}

void JournalReader::EndLine() {
    kept.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))
                       .trimmed()
                       .left(JournalLineLength));
    line.clear();
    open = false;
    ++total;
    if (kept.size() > static_cast<size_t>(JournalKeptLines))
        kept.pop_front();
}

QStringList JournalReader::Finish() {
    // A last line without its line end is a line too.
    if (open)
        EndLine();
    return QStringList(kept.begin(), kept.end());
}

JournalRead ParseJournal(std::string_view bytes) {
    JournalReader reader;
    reader.Feed(bytes);
    JournalRead read;
    read.lines = reader.Finish();
    read.leftOut = reader.LeftOut();
    return read;
}

QString JournalPathOf(const QString& logPath) {
    QString base = logPath.endsWith(".log", Qt::CaseInsensitive) ? logPath.chopped(4) : logPath;
    return base + ".events";
}

JournalRead ReadJournalOf(const QString& logPath) {
    QFile file(JournalPathOf(logPath));
    JournalReader reader;
    if (file.open(QIODevice::ReadOnly)) {
        constexpr qint64 slice = 64 * 1024;
        for (QByteArray part; !(part = file.read(slice)).isEmpty();)
            reader.Feed(std::string_view(part.constData(), static_cast<size_t>(part.size())));
    }
    JournalRead read;
    read.lines = reader.Finish();
    read.leftOut = reader.LeftOut();
    return read;
}

}  // namespace formats
