#pragma once

#include <QDateTime>
#include <QString>
#include <QTimer>
#include <functional>

#include "book/bench_report.h"
#include "book/store_thread.h"

class Program;

// The program's row in a shop's book, so the office sees what each bench is doing: written
// every PeriodMs and at once when the cycle's journal notes an event, on a connection of
// its own off the main thread. Only the latest row is kept waiting: a server that is slow
// or gone loses older rows, never holds up a cycle.
class BenchPost {
  public:
    // `packs` fills in the chosen pack and the open cycle's pack, which the book keeps.
    BenchPost(Program& program, const QString& bookPath, const QString& password,
              std::function<void(book::BenchInput&)> packs);
    BenchPost(const BenchPost&) = delete;
    BenchPost& operator=(const BenchPost&) = delete;

    // The journal noted `event` at `at`: the row goes out once the handler that noted it
    // has done its work, so it shows the state the event left.
    void JournalNoted(const QDateTime& at, const QString& event);
    // The program as the row describes it now.
    book::BenchInput Input() const;
    void Post();
    // Waits until the latest row is written: for the tests.
    void Flush();

    static constexpr int PeriodMs = 10000;

  private:
    Program& program;
    std::function<void(book::BenchInput&)> packs;
    QString lastEvent;
    bool posting = false;  // a row is already on its way to the writer
    QTimer timer;
    book::StoreThread writer;
};
