/*
 * Keeps one cycle's event journal in the file beside its log. Begin makes the file afresh and
 * Continue reopens it for appending. Between either and End, each Note writes one whole line built
 * by JournalLine and then calls the `noted` callback. Outside that span Note does nothing.
 * ReadJournal only hands on what the shared format reader returns.
 */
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
    // `whole` is the length up to the last complete line. A line cut off mid-write is trimmed away
    // first, so the next event starts a line of its own.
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
    if (!open)
        return;
    file.WriteWhole(JournalLine(at, capacityMah, event));
    if (noted)
        noted(at, event);
}

std::string JournalLine(const QDateTime& at, float capacityMah, const QString& event) {
    // Zero or negative capacity is written as Q=0.
    long long mah = capacityMah > 0 ? numtext::WholePart(capacityMah) : 0;
    // A message from the device side could hold a line end; it must not start a line.
    QString text = event;
    text.replace('\r', ' ').replace('\n', ' ');
    return at.toString("yyyy.MM.dd HH:mm:ss").toStdString() + " Q=" + std::to_string(mah) + " " +
           text.toStdString() + "\r\n";
}

QStringList ReadJournal(const QString& logPath, long long* leftOut) {
    formats::JournalRead read = formats::ReadJournalOf(logPath);
    if (leftOut)
        *leftOut = read.leftOut;
    return read.lines;
}
