#include "cycle/stop_settings.h"

#include "app/program.h"
#include "platform/numtext/numtext.h"

StopSettings::StopSettings(Program& program) : program(program) {}

bool StopSettings::RecomputeTotalThresholds() {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    int count = 0;
    for (int pair = 1; pair <= s.PairCount && pair <= MaxPairs; ++pair)
        count += s.PairInTotal[pair] ? 1 : 0;
    s.TotalPairCount = count;
    auto text = [&](int edit) { return f.Edit[edit]->text().toStdString(); };
    auto maxMultiplier = numtext::ParseInteger(text(23));
    auto maxElement = numtext::ParseNumber(text(22));
    if (!maxMultiplier || !maxElement)
        return false;
    s.MaxTotalVoltage = static_cast<float>(double(*maxMultiplier) * *maxElement * count);
    f.Edit[20]->setText(QString::fromStdString(numtext::FormatGeneral(s.MaxTotalVoltage, 5)));
    auto minMultiplier = numtext::ParseInteger(text(25));
    auto minElement = numtext::ParseNumber(text(24));
    if (!minMultiplier || !minElement)
        return false;
    s.MinTotalVoltage = static_cast<float>(double(*minMultiplier) * *minElement * count);
    f.Edit[21]->setText(QString::fromStdString(numtext::FormatGeneral(s.MinTotalVoltage, 5)));
    QString caption = QString("x %1 =").arg(count);
    f.Label[37]->setText(caption);
    f.Label[38]->setText(caption);
    return true;
}
