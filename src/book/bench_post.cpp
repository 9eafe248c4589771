#include "book/bench_post.h"

#include <QSysInfo>

#include "app/program.h"

namespace {

// The row goes out while the cycle runs: a lock another bench holds is waited for briefly.
constexpr int WriterWaitMs = 2000;

}  // namespace

BenchPost::BenchPost(Program& program, const QString& bookPath, const QString& password,
                     std::function<void(book::BenchInput&)> packs)
    : program(program), packs(std::move(packs)), writer(bookPath, WriterWaitMs, password) {
    timer.setInterval(PeriodMs);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] { Post(); });
    if (!program.options.startTimers)
        return;  // the tests post themselves
    timer.start();
    // The first row once the window has its caption, which names the bench.
    QTimer::singleShot(0, &timer, [this] { Post(); });
}

void BenchPost::JournalNoted(const QDateTime& at, const QString& event) {
    lastEvent = at.toString("dd.MM HH:mm:ss") + " " + event;
    if (posting)
        return;
    posting = true;
    QTimer::singleShot(0, &timer, [this] { Post(); });
}

book::BenchInput BenchPost::Input() const {
    const RuntimeState& s = program.state;
    const TForm1& f = program.form;
    book::BenchInput in;
    in.host = QSysInfo::machineHostName();
    in.caption = f.windowTitle();
    in.port = f.ComboBox[1]->currentText();
    in.model = LineHandler::ModelName(s.EcuModel);
    in.cycleMode = s.CycleMode;
    // The cycle's buttons are its state: their captions say what a stopped cycle waits for.
    in.pauseButton = f.Button[5]->text() == "Пауза";
    in.resumable = f.Button[2]->text().startsWith("Продолжить") ||
                   f.Button[4]->text().startsWith("Продолжить");
    in.linkUp = s.PortHandle != ClosedPortHandle;
    in.message = f.Label[16]->text();
    in.qMah = s.CapacityMah;
    in.cycleSeconds = s.CycleSeconds;
    for (int pair = 1; pair <= s.PairCount && pair <= MaxPairs; ++pair)
        in.pairVolts.push_back(s.PairVoltage[pair]);
    in.lastEvent = lastEvent;
    if (packs)
        packs(in);
    return in;
}

void BenchPost::Post() {
    posting = false;
    writer.Post([bench = book::BenchRow(Input())](book::Store& store) {
        // A row that does not go through is followed by the next one in seconds.
        store.WriteBench(bench);
    });
}

void BenchPost::Flush() {
    writer.Flush();
}
