#pragma once

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QString>
#include <vector>

#include "book/book_store.h"

// A cycle's end with its 20 pairs, one transaction, into whichever book `store` holds: the
// cycle at `logPath` is started once, then ended again on every pass.
inline void RecordCycleEnds(benchmark::State& state, book::Store& store, const QString& logPath) {
    book::Cycle cycle;
    cycle.packId = 1;
    cycle.logPath = logPath;
    cycle.pairs = 20;
    cycle.started = QDateTime::currentDateTime();
    if (book::Failure f = store.StartCycle(cycle)) {
        state.SkipWithError(f.message.toStdString().c_str());
        return;
    }
    std::vector<book::PairRow> pairs;
    for (int k = 1; k <= 20; ++k) {
        book::PairRow p;
        p.pair = k;
        p.capacity = 6000 - k;
        p.sharePercent = 100;
        p.resistance = 80;
        pairs.push_back(p);
    }
    for (auto _ : state) {
        cycle.ended = QDateTime::currentDateTime();
        cycle.qMah = 6000;
        if (book::Failure f = store.EndCycle(cycle, pairs)) {
            state.SkipWithError(f.message.toStdString().c_str());
            break;
        }
    }
}
