#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The analyzer's models: the name the device writes, pairs and temperature sensors.
struct EcuModelInfo {
    std::string name;
    int pairs;
    int sensors;
};
const std::vector<EcuModelInfo>& EcuModels();
// Finds a model by the device's name ("Akva" for the Aqua; "Aqua" is accepted too).
const EcuModelInfo* FindEcuModel(const std::string& name);

enum class PackMode { Stop, Discharge, Charge };

// A traction pack on the analyzer: pair voltages from an open-circuit curve over state
// of charge, less (or plus) the drop over each pair's internal resistance; one weak pair
// with less capacity and more resistance; temperatures that follow the current and fall
// with the fan.
class PackModel {
  public:
    PackModel(const EcuModelInfo& model, int weakPair, double capacityMah, uint32_t seed);

    void SetModel(const EcuModelInfo& model);
    const EcuModelInfo& Model() const { return model; }
    // The mode command: mode, fan level 0..9 and duty level 0..9.
    void Command(PackMode mode, int fan, int duty);
    PackMode Mode() const { return mode; }
    // Advances the pack by `seconds` of real time; `speed` scales how fast charge moves.
    void Advance(double seconds, double speed);

    double Current() const;  // amperes, negative while discharging
    double PairVoltage(int pair) const;
    double Temperature(int sensor) const;
    double StateOfCharge(int pair) const { return soc[pair]; }
    void SetStateOfCharge(double value);
    // A pair of its own make: `ohms` of internal resistance, or `share` of the pack's
    // capacity. Pairs outside 1..20 are ignored.
    void SetResistance(int pair, double ohms);
    void SetCapacityShare(int pair, double share);

    // "Prius V1=15.02,...,T1=26.4,...,ACC=12.61,I=-4.80," for the model in use; the
    // Prius writes its pairs in reverse order, as the device does.
    std::string MeasurementLine();

    static constexpr double DischargeAmps = 5.0;
    static constexpr double ChargeAmps = 2.5;

  private:
    double OpenCircuit(double stateOfCharge) const;

    EcuModelInfo model;
    int weakPair;
    double capacityMah;
    PackMode mode = PackMode::Stop;
    int fan = 0;
    int duty = 9;
    std::vector<double> soc;          // per pair, 0..1, slot 0 unused
    std::vector<double> resistance;   // ohms per pair
    std::vector<double> capacity;     // mAh per pair
    std::vector<double> temperature;  // per sensor
    std::mt19937 random;
};
