/*
 * Holds the table of analyzer models and the PackModel arithmetic. Command sets mode, fan and
 * duty, and Current derives amperes from them. PairVoltage adds the resistance drop to an
 * open-circuit curve, Advance integrates charge and heat over time, and MeasurementLine formats a
 * noisy reading. Per-pair vectors always have slots 1..20 whatever the model's pair count, so
 * changing the model keeps each pair's state.
 */
#include "pack_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "point_text.h"

const std::vector<EcuModelInfo>& EcuModels() {
    static const std::vector<EcuModelInfo> models = {
        {"Prius", 14, 4},  {"Voxy", 14, 4},  {"Akva", 10, 4},  {"Fielder", 10, 4}, {"Sai", 17, 5},
        {"GS450h", 20, 5}, {"Crown", 16, 4}, {"Camry", 17, 4}, {"NX300h", 17, 7}};
    return models;
}

const EcuModelInfo* FindEcuModel(const std::string& name) {
    // The lookup is exact and case-sensitive. The pointer refers to the static table, so it stays
    // valid for the life of the program.
    std::string wanted = name == "Aqua" ? "Akva" : name;
    for (const EcuModelInfo& m : EcuModels()) {
        if (m.name == wanted)
            return &m;
    }
    return nullptr;
}

PackModel::PackModel(const EcuModelInfo& model, int weakPair, double capacityMah, uint32_t seed)
    : model(model), weakPair(weakPair), capacityMah(capacityMah), random(seed) {
    // Slot 0 is unused. Each pair then starts within ±0.02 of the state of charge and ±2% of the
    // capacity, drawn in a fixed order, so one seed always gives the same pack.
    soc.assign(21, 0.8);
    resistance.assign(21, 0.06);
    capacity.assign(21, capacityMah);
    std::uniform_real_distribution<double> spread(-0.02, 0.02);
    for (int k = 1; k <= 20; ++k) {
        soc[k] += spread(random);
        capacity[k] *= 1 + spread(random);
    }
    // The weak pair overrides the spread values drawn above.
    if (weakPair >= 1 && weakPair <= 20) {
        resistance[weakPair] = 0.15;
        capacity[weakPair] = capacityMah * 0.55;
    }
    // Sensors 1..7 are used and slot 0 is not.
    temperature.assign(8, 25.0);
}

void PackModel::SetModel(const EcuModelInfo& newModel) {
    model = newModel;
}

void PackModel::Command(PackMode newMode, int newFan, int newDuty) {
    mode = newMode;
    fan = std::clamp(newFan, 0, 9);
    duty = std::clamp(newDuty, 0, 9);
}

void PackModel::SetStateOfCharge(double value) {
    for (int k = 1; k <= 20; ++k)
        soc[k] = std::clamp(value, 0.0, 1.0);
    // The weak pair holds less: it reads low at rest and red under load.
    if (weakPair >= 1 && weakPair <= 20)
        soc[weakPair] = std::clamp(value * 0.7, 0.0, 1.0);
}

void PackModel::SetResistance(int pair, double ohms) {
    if (pair >= 1 && pair <= 20)
        resistance[pair] = std::max(ohms, 0.0);
}

void PackModel::SetCapacityShare(int pair, double share) {
    if (pair >= 1 && pair <= 20 && share > 0)
        capacity[pair] = capacityMah * share;
}

double PackModel::Current() const {
    // Duty 0..9 scales the current from 10% to 100%: duty 9 discharging gives -5 A, and duty 4
    // gives -2.5 A.
    double scale = (duty + 1) / 10.0;
    switch (mode) {
        case PackMode::Discharge:
            return -DischargeAmps * scale;
        case PackMode::Charge:
            return ChargeAmps * scale;
        case PackMode::Stop:
            return 0;
    }
    return 0;
}

double PackModel::OpenCircuit(double s) const {
    // A NiMH module pair: steep near empty and near full, flat in between.
    return 13.2 + 2.3 * s + 0.6 * std::tanh((s - 0.05) * 12) - 0.6 + 0.5 * std::exp((s - 1) * 20);
}

double PackModel::PairVoltage(int pair) const {
    // The current is negative while discharging, so the drop lowers the voltage. The weak pair's
    // 0.15 Ω at -5 A reads 0.75 V below its open-circuit value.
    return std::max(0.0, OpenCircuit(soc[pair]) + Current() * resistance[pair]);
}

double PackModel::Temperature(int sensor) const {
    return temperature[sensor];
}

void PackModel::Advance(double seconds, double speed) {
    double amps = Current();
    for (int k = 1; k <= 20; ++k) {
        // Amperes times seconds divided by 3.6 gives mAh. For example, -5 A for 7.2 s at speed 1
        // is -10 mAh, about 0.0015 of a 6500 mAh pair.
        double mah = amps * seconds * speed * 1000.0 / 3600.0;
        soc[k] = std::clamp(soc[k] + mah / capacity[k], 0.0, 1.0);
    }
    for (int t = 1; t <= 7; ++t) {
        // Heating grows with the sensor number, and cooling grows with the excess over 25 °C and
        // with the fan level. The loop runs over all seven sensors whatever the model reports.
        double heating = std::fabs(amps) * 0.08 * (1 + 0.1 * t);
        double cooling = (temperature[t] - 25.0) * (0.01 + 0.004 * fan);
        temperature[t] += (heating - cooling) * seconds * speed;
    }
}

std::string PackModel::MeasurementLine() {
    std::normal_distribution<double> noise(0.0, 0.003);
    std::string line = model.name + " ";
    for (int i = 1; i <= model.pairs; ++i) {
        // For the Prius, V1 carries pair 14 and V14 carries pair 1.
        int pair = model.name == "Prius" ? 15 - i : i;
        line +=
            "V" + std::to_string(i) + "=" + PointFixed(PairVoltage(pair) + noise(random), 2) + ",";
    }
    for (int t = 1; t <= model.sensors; ++t)
        line += "T" + std::to_string(t) + "=" + PointFixed(temperature[t], 1) + ",";
    double acc = 12.6 + noise(random);
    // Each noise draw advances the shared generator, so every call changes what later calls
    // produce.
    line += "ACC=" + PointFixed(acc, 2) + ",I=" + PointFixed(Current() + noise(random), 2) + ",";
    return line;
}
