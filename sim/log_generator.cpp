/*
 * Builds a whole cycle log in memory by running a PackModel at full duty in one mode and writing
 * one line per record. Each record reads the pack and then advances it by the charge meant for
 * that record, so the voltages drift from line to line.
 */
#include "log_generator.h"

#include <algorithm>
#include <cmath>

#include "pack_model.h"
#include "point_text.h"

namespace {

void Field(std::string& line, const std::string& key, int decimals, double value, char separator) {
    std::string text = PointFixed(value, decimals);
    for (char& c : text) {
        if (c == '.')
            c = separator;
    }
    line += key;
    line += text;
    line += ' ';
}

}  // namespace

std::string GenerateLog(const LogSpec& spec) {
    const EcuModelInfo* model = FindEcuModel(spec.model);
    if (!model)
        model = FindEcuModel("Prius");
    PackModel pack(*model, spec.weakPair, spec.capacityMah, spec.seed);
    pack.SetStateOfCharge(spec.charge ? 0.15 : 0.8);
    const PackMode mode = spec.charge ? PackMode::Charge : PackMode::Discharge;
    pack.Command(mode, 3, 9);
    const double amps = std::abs(pack.Current());
    const int records = std::max(spec.records, 0);
    // The pack moves 10 mAh per record unless that would run it flat before the end.
    const double movedPerRecord = std::min(10.0, 0.75 * spec.capacityMah / std::max(records, 1));
    // At duty 9 the pack draws 5 A discharging, so a record spans 36/5 = 7.2 s. A speed of
    // movedPerRecord/10 then makes Advance move exactly movedPerRecord mAh in that time, for
    // example 4.875 mAh per record for 1000 records of 6500 mAh.
    const double secondsPerRecord = 10.0 / 1000.0 * 3600.0 / amps;

    std::string log = spec.charge ? "Charging " : "Discharging ";
    log += model->name + " 2026.12.15 064419\r\n";
    for (int i = 0; i < records; ++i) {
        // The rest record is read with the load stopped, but the pack still advances under load
        // right after it.
        const bool atRest = spec.restLine && i == 0;
        pack.Command(atRest ? PackMode::Stop : mode, 3, 9);
        std::string line;
        line += "Q=" + std::to_string(i * 10) + " ";
        Field(line, "I=", 1, atRest ? 0.0 : amps, spec.separator);
        Field(line, "ACC=", 2, 12.6 + 0.01 * (i % 3), spec.separator);
        for (int k = 1; k <= model->pairs; ++k)
            Field(line, "V" + std::to_string(k) + "=", 2, pack.PairVoltage(k), spec.separator);
        for (int t = 1; t <= model->sensors; ++t)
            Field(line, "T" + std::to_string(t) + "=", 1, pack.Temperature(t), spec.separator);
        line += "s=" + std::to_string(static_cast<long>(i * secondsPerRecord)) + " ";
        log += line;
        // CR LF separates the records, and the last record gets one only when finalLineFeed is
        // set.
        if (i + 1 < records || spec.finalLineFeed)
            log += "\r\n";
        pack.Command(mode, 3, 9);
        pack.Advance(secondsPerRecord, movedPerRecord / 10.0);
    }
    return log;
}
