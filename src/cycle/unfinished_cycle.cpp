#include "cycle/unfinished_cycle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "cycle/cycle_journal.h"

namespace {

// The journal's last event that tells the cycle's state, without its time and capacity:
// blank lines and the report written after an end do not.
QString LastEvent(const QString& logPath) {
    const QStringList lines = ReadJournal(logPath);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        QString text = line->trimmed();
        text.remove(QChar(0));
        const QString event = text.section(' ', 3);
        if (!event.isEmpty() && !event.startsWith("Отчёт: "))
            return event;
    }
    return {};
}

// The file's text up to `length`, read from its end only so far as its last lines need.
QByteArray Tail(QFile& file, qint64 length, qint64 room) {
    const qint64 from = std::max<qint64>(0, length - room);
    file.seek(from);
    return file.read(length - from);
}

}  // namespace

bool EndsCycle(const QString& event) {
    return event.startsWith("Стоп") || event.startsWith("Остановлен: ") ||
           event.startsWith("Программа закрыта во время цикла") ||
           event.startsWith("Не завершён: ");
}

qint64 WholeLinesLength(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 length = file.size();
    // Zero bytes come in whole blocks; step back over them a block at a time.
    constexpr qint64 block = 64 * 1024;
    while (length > 0) {
        const QByteArray tail = Tail(file, length, block);
        const qsizetype end = tail.lastIndexOf('\n');
        if (end >= 0)
            return length - tail.size() + end + 1;
        length -= tail.size();
    }
    return 0;
}

std::optional<UnfinishedCycle> FindUnfinishedCycle(const QString& folder) {
    const QFileInfoList journals =
        QDir(folder).entryInfoList({"*.events"}, QDir::Files, QDir::Time);
    if (journals.isEmpty())
        return std::nullopt;
    const QString journal = journals.first().filePath();
    UnfinishedCycle cycle;
    cycle.log = journal.chopped(QString(".events").size()) + ".log";
    const QString last = LastEvent(cycle.log);
    if (last.isEmpty() || EndsCycle(last))
        return std::nullopt;
    QFile log(cycle.log);
    if (!log.open(QIODevice::ReadOnly))
        return std::nullopt;
    cycle.header = QString::fromUtf8(log.readLine(400)).trimmed();
    if (cycle.header.startsWith("Discharging "))
        cycle.mode = 1;
    else if (cycle.header.startsWith("Charging "))
        cycle.mode = 2;
    else
        return std::nullopt;
    const QStringList words = cycle.header.split(' ');
    if (words.size() == 4)
        cycle.modelWord = words[1];
    cycle.wholeBytes = WholeLinesLength(cycle.log);
    cycle.lastLine = QFileInfo(cycle.log).lastModified();
    // The last whole record's "Q=": a record is at most a few hundred bytes.
    const QList<QByteArray> lines = Tail(log, cycle.wholeBytes, 4096).split('\n');
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->startsWith("Q=")) {
            cycle.mah = line->mid(2, line->indexOf(' ') - 2).toLongLong();
            break;
        }
    }
    return cycle;
}
