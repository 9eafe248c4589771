#include "cycle/cycle_journal.h"

#include <QFile>
#include <QFileInfo>

#include "cycle/unfinished_cycle.h"
#include "platform/numtext/numtext.h"

void CycleJournal::Begin(const QString& logPath) {
    file.Create(JournalPathOf(logPath));
    open = true;
}

void CycleJournal::Continue(const QString& logPath) {
    const QString path = JournalPathOf(logPath);
    if (const qint64 whole = WholeLinesLength(path); whole != QFileInfo(path).size())
        QFile::resize(path, whole);
    file.OpenForAppend(path);
    open = true;
}

void CycleJournal::End() {
    file.Close();
    open = false;
}

void CycleJournal::Note(float capacityMah, const QString& event) {
    Note(QDateTime::currentDateTime(), capacityMah, event);
}

void CycleJournal::Note(const QDateTime& at, float capacityMah, const QString& event) {
    if (open)
        file.WriteWhole(JournalLine(at, capacityMah, event));
}

QString JournalPathOf(const QString& logPath) {
    QString base = logPath.endsWith(".log", Qt::CaseInsensitive) ? logPath.chopped(4) : logPath;
    return base + ".events";
}

std::string JournalLine(const QDateTime& at, float capacityMah, const QString& event) {
    long long mah = capacityMah > 0 ? numtext::WholePart(capacityMah) : 0;
    // A message from the device side could hold a line end; it must not start a line.
    QString text = event;
    text.replace('\r', ' ').replace('\n', ' ');
    return at.toString("yyyy.MM.dd HH:mm:ss").toStdString() + " Q=" + std::to_string(mah) + " " +
           text.toStdString() + "\r\n";
}

QStringList ReadJournal(const QString& logPath, long long* leftOut) {
    QFile file(JournalPathOf(logPath));
    formats::JournalReader reader;
    if (file.open(QIODevice::ReadOnly)) {
        // Read in slices, so a journal of any length takes bounded memory.
        constexpr qint64 slice = 64 * 1024;
        for (QByteArray part; !(part = file.read(slice)).isEmpty();)
            reader.Feed(std::string_view(part.constData(), static_cast<size_t>(part.size())));
    }
    QStringList lines = reader.Finish();
    if (leftOut)
        *leftOut = reader.LeftOut();
    return lines;
}
