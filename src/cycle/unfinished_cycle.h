#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// A cycle the program did not see to its end: the power went or the program was killed,
// and its journal simply stops. Found at start, so the window can say so and the cycle
// can go on in its own log.
struct UnfinishedCycle {
    QString log;            // the log's path
    int mode = 0;           // 1 discharge, 2 charge, from its header
    QString header;         // its first line, without the line end
    QString modelWord;      // the ECU model as the header names it ("Prius"), maybe empty
    long long mah = 0;      // "Q=" of its last whole record
    QDateTime lastLine;     // when its last line was written
    qint64 wholeBytes = 0;  // the length of its whole lines: a tail of zero bytes or a torn
                            // line after them is cut off before the cycle goes on
};

// The newest journal in `folder` whose last event is not an end («Стоп», a halt, the
// program closed, a new cycle over it), when its log is there with a header.
std::optional<UnfinishedCycle> FindUnfinishedCycle(const QString& folder);

// Whether a journal event ends its cycle.
bool EndsCycle(const QString& event);

// The length of `path` without the zero bytes and the torn line at its end (a power cut
// can leave a file's last blocks allocated but never written).
qint64 WholeLinesLength(const QString& path);
