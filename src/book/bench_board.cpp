/*
 * Shows a table of the benches the pack book reports, read again on a timer while the board is
 * visible. Refresh posts a job to the reader, which hands the benches or a failure back through a
 * queued call to Answered. Show rebuilds every row from the last good read and adds the time since
 * that read to each bench's age. The waiting flag and the asked timer measure how long a request
 * has gone unanswered, so the note above the table can report a silent server.
 */
#include "book/bench_board.h"

#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/numtext/numtext.h"

namespace {

// The board reads while the window is open: a lock is waited for briefly.
constexpr int ReaderWaitMs = 1000;
// Ink for rows whose age reaches StaleSeconds.
const QColor StaleInk(150, 150, 150);

// How old the news is comes first: a grey row is read at a glance.
enum Column { Name, Age, State, Charge, UnderCurrent, Weakest, Pack, Model, Port, Event, Columns };

QString Cell(const std::optional<double>& value, int decimals) {
    // An absent value gives an empty cell.
    return value ? QString::fromStdString(numtext::FormatFixed(*value, decimals, 9)) : QString();
}

}  // namespace

QString BenchAgeText(qint64 seconds) {
    // Negative ages count as 0, and each unit is truncated: 59 → "59 с назад", 125 → "2 мин
    // назад", 7200 → "2 ч назад", 90000 → "1 дн назад".
    seconds = std::max<qint64>(seconds, 0);
    if (seconds < 60)
        return QString("%1 с назад").arg(seconds);
    if (seconds < 3600)
        return QString("%1 мин назад").arg(seconds / 60);
    if (seconds < 86400)
        return QString("%1 ч назад").arg(seconds / 3600);
    return QString("%1 дн назад").arg(seconds / 86400);
}

QString BenchDurationText(qint64 seconds) {
    // Hours are not wrapped at a day, and minutes and seconds are padded to two digits: 3725 →
    // "1:02:05", 90000 → "25:00:00".
    seconds = std::max<qint64>(seconds, 0);
    return QString("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

BenchBoard::BenchBoard(const QString& bookPath, const QString& password, bool onServer,
                       QWidget* parent)
    : QWidget(parent), onServer(onServer), reader(bookPath, ReaderWaitMs, password) {
    note = new QLabel(this);
    note->setObjectName("BenchNote");
    note->setWordWrap(true);
    table = new QTableWidget(0, Columns, this);
    table->setObjectName("BenchTable");
    table->setHorizontalHeaderLabels({"Стенд", "Обновлено", "Состояние", "Q, мАч", "Под током",
                                      "Слабая пара, В", "Пакет", "ECU", "Порт",
                                      "Последнее событие"});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setWordWrap(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(table, 1);
    timer.setInterval(RefreshMs);
    connect(&timer, &QTimer::timeout, this, [this] { Refresh(); });
    // The note is set before any read has happened or the board is shown.
    ShowNote();
}

BenchBoard::~BenchBoard() = default;

void BenchBoard::showEvent(QShowEvent* event) {
    // Reads run only while the board is visible: showing starts the timer and reads at once, and
    // hiding stops it.
    timer.start();
    Refresh();
    QWidget::showEvent(event);
}

void BenchBoard::hideEvent(QHideEvent* event) {
    timer.stop();
    QWidget::hideEvent(event);
}

void BenchBoard::Refresh() {
    // asked restarts only when no request is outstanding, so a silent server is timed from its
    // first unanswered request, not from the latest tick.
    if (!waiting) {
        waiting = true;
        asked.start();
    }
    reader.Post([this](book::Store& store) {
        std::vector<book::Bench> benches;
        QString why;
        if (!store.usable()) {
            why = store.message();
        } else {
            benches = store.Benches();
            // A usable store can still report a failed last read, and that message counts as a
            // failure.
            why = store.lastReadFailure().message;
        }
        // The board outlives its reader, which stops before the board goes.
        QMetaObject::invokeMethod(
            this, [this, benches, why] { Answered(benches, why); }, Qt::QueuedConnection);
    });
    // The ages go on while the server is silent.
    Show();
}

void BenchBoard::Answered(const std::vector<book::Bench>& benches, const QString& why) {
    waiting = false;
    failure = why;
    // A failed read keeps the previous rows and sinceRead, so their ages keep growing.
    if (why.isEmpty()) {
        shown = benches;
        sinceRead.start();
    }
    Show();
}

void BenchBoard::Show() {
    ShowNote();
    // Before any good read this is 0.
    const qint64 since = sinceRead.isValid() ? sinceRead.elapsed() / 1000 : 0;
    table->setRowCount(static_cast<int>(shown.size()));
    for (int row = 0; row < table->rowCount(); ++row) {
        const book::Bench& b = shown[row];
        // A bench 30 s old when read and shown 45 s later is 75 s old.
        const qint64 age = b.ageSeconds + since;
        const QString weakest =
            b.weakestPair ? QString("%1: %2").arg(*b.weakestPair).arg(Cell(b.weakestVolts, 2))
                          : QString();
        const QString texts[Columns] = {
            b.name,
            BenchAgeText(age),
            b.state,
            b.qMah ? QString::number(numtext::WholePart(*b.qMah)) : QString(),
            b.secondsUnderCurrent ? BenchDurationText(*b.secondsUnderCurrent) : QString(),
            weakest,
            b.packLabel,
            b.model,
            b.port,
            b.lastEvent};
        const bool stale = age >= StaleSeconds;
        for (int column = 0; column < Columns; ++column) {
            // Every Show builds fresh items, and setItem replaces the old ones in the table.
            auto* item = new QTableWidgetItem(texts[column]);
            if (stale) {
                item->setForeground(StaleInk);
                item->setToolTip("Последняя весть от стенда " + BenchAgeText(age));
            }
            table->setItem(row, column, item);
        }
    }
}

void BenchBoard::ShowNote() {
    QString text;
    // The note's cases rank in this order: an overdue answer, then a failure, then a book not on
    // the server, then no benches after a good read, and otherwise the grey legend.
    if (waiting && asked.elapsed() >= AnswerLimitMs) {
        text = QString("Сервер картотеки не отвечает %1 с").arg(asked.elapsed() / 1000);
        if (sinceRead.isValid())
            text += ": строки прочитаны " + BenchAgeText(sinceRead.elapsed() / 1000);
    } else if (!failure.isEmpty()) {
        text = failure;
    } else if (!onServer) {
        text = "Стенды пишут сюда, что делают, когда картотека на сервере мастерской";
    } else if (shown.empty() && sinceRead.isValid()) {
        text = "Ни один стенд ещё не написал о себе";
    } else {
        text = QString("Серым — стенды без вестей %1 с и дольше").arg(StaleSeconds);
    }
    note->setText(text);
}
