#include "book/bench_report.h"

#include <algorithm>
#include <cmath>

namespace book {
namespace {

const QString Mark = " № ";

// A cycle is under way, running or waiting to go on: its figures and its pack are the news.
bool CycleUnderWay(const BenchInput& input) {
    return input.cycleMode != 0 || input.pauseButton || input.resumable;
}

QString WithWhy(const QString& state, const QString& why) {
    return why.isEmpty() ? state : state + ": " + why;
}

}  // namespace

QString BenchName(const QString& host, const QString& caption) {
    const QString name = host.trimmed().isEmpty() ? QString("компьютер без имени") : host;
    const int mark = caption.indexOf(Mark);
    return mark < 0 ? name : name + Mark + caption.mid(mark + Mark.size());
}

QString BenchState(const BenchInput& input) {
    // The port closes under a running cycle a tick before the cycle stops; once stopped, the
    // stop button reading «Пауза» says the link cut it off, whether or not the port is back.
    const bool cut = input.cycleMode == 0 ? input.pauseButton : !input.linkUp;
    if (cut)
        return "прерван: связь потеряна";
    if (input.cycleMode == 1)
        return "разряд";
    if (input.cycleMode == 2)
        return "заряд";
    const QString why = input.message.trimmed();
    if (input.resumable)
        return why.isEmpty() ? QString("пауза") : "остановлен: " + why;
    return WithWhy("простой", input.linkUp ? why : QString("нет связи"));
}

Bench BenchRow(const BenchInput& input) {
    Bench bench;
    bench.name = BenchName(input.host, input.caption);
    bench.port = input.port;
    bench.model = input.model;
    bench.state = BenchState(input);
    const bool underWay = CycleUnderWay(input);
    if (underWay)
        bench.qMah = input.qMah > 0 ? std::trunc(input.qMah) : 0;  // whole mAh, as the journal
    if (input.cycleMode != 0)
        bench.secondsUnderCurrent = input.cycleSeconds;
    const auto& volts = input.pairVolts;
    const bool measured = std::any_of(volts.begin(), volts.end(), [](double v) { return v > 0; });
    if (input.linkUp && !input.model.isEmpty() && measured) {
        const auto weakest = std::min_element(volts.begin(), volts.end());
        bench.weakestPair = static_cast<int>(weakest - volts.begin()) + 1;
        bench.weakestVolts = std::round(*weakest * 1000) / 1000;
    }
    bench.packLabel = underWay ? input.cyclePack : input.chosenPack;
    bench.lastEvent = input.lastEvent;
    return bench;
}

}  // namespace book
