#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ReadThread;
class WriteThread;

// Pairs are numbered 1..20 and sensors 1..7 everywhere in the program; slot 0 of every
// array exists and is never used, so an index is always the number the user sees.
constexpr int MaxPairs = 20;
constexpr int MaxSensors = 7;
constexpr int HistoryRecords = 10000;
constexpr int LogLineSize = 320;

using PairFloats = std::array<float, MaxPairs + 1>;
using PairFlags = std::array<bool, MaxPairs + 1>;
using SensorFloats = std::array<float, MaxSensors + 1>;
using LogLine = std::array<char, LogLineSize>;

// The port handle has two "no port" values: the null handle the program starts with,
// which the supervisor treats as open, and the closed marker, which makes it reconnect.
using PortHandleType = intptr_t;
constexpr PortHandleType NullPortHandle = 0;
constexpr PortHandleType ClosedPortHandle = -1;

inline PairFlags AllPairsSet() {
    PairFlags flags{};
    flags.fill(true);
    flags[0] = false;
    return flags;
}

// Every program-wide variable with its type and start value. One instance per program,
// touched on the main thread only; the receive thread hands its bytes over instead.
struct RuntimeState {
    // Serial link.
    PortHandleType PortHandle = NullPortHandle;
    std::array<uint8_t, 255> RxBuffer{};
    uint32_t RxCount = 0;
    // Wide enough for years of flood at any baud rate.
    int64_t RxTotal = 0;
    std::string LineBuffer;
    std::array<char, 255> TxBuffer{};
    ReadThread* CurrentReadThread = nullptr;
    WriteThread* CurrentWriteThread = nullptr;
    int32_t SilenceTicks = 0;
    std::string LinkMode;

    // Device identity and layout.
    uint8_t EcuModel = 0;
    uint8_t PreviousEcuModel = 0;
    int32_t PairCount = 20;
    int32_t SensorCount = 4;
    int32_t LayoutPairCount = 1;
    int32_t TotalPairCount = 20;
    int32_t EcuSilenceTicks = 0;
    float InternalVoltage = 0;
    float InternalCurrent = -1;

    // Live measurements.
    PairFloats PairVoltage{};
    SensorFloats SensorTemperature{};
    float AveragePairVoltage = 0;
    float TotalVoltage = 0;
    float PackCurrent = 0;
    float CurrentOffset = 0;
    float AccVoltage = 0;

    // Cycle.
    uint8_t CycleMode = 0;
    uint32_t SampleTicks = 0;
    uint32_t CycleSeconds = 0;
    float CapacityMah = 0;
    float LastChartedCapacity = 0;
    float LastLoggedCapacity = 0;
    int32_t FanSpeed = 0;
    int32_t DutyLevel = 9;
    int32_t LogFileHandle = 0;
    std::string LogFileName;
    double CycleStartTime = 0;

    // Stop thresholds and per-pair choices.
    float MaxPairVoltage = 17.2f;
    float MinPairVoltage = 11.2f;
    int32_t DischargeLimitMah = 6500;
    int32_t ChargeLimitMah = 3500;
    float MaxTemperature = 60;
    float MinDischargeCurrent = 1;
    float MinChargeCurrent = 0.5f;
    float MaxTotalVoltage = 0;
    float MinTotalVoltage = 0;
    float BelowAverageMargin = 0.8f;
    PairFlags PairShownLive = AllPairsSet();
    PairFlags PairStopEnabled = AllPairsSet();
    PairFlags PairInTotal = AllPairsSet();

    // Loaded log and history. The store is allocated at start-up, where running out of
    // memory is the one fatal failure; the record arrays are sized with the state.
    std::unique_ptr<LogLine[]> LogLineStore;
    std::string LogLineText;
    int32_t HistoryCount = 0;
    int32_t HistoryPairCount = 14;
    int32_t HistorySensorCount = 4;
    std::vector<PairFloats> HistoryPairVoltage = std::vector<PairFloats>(HistoryRecords);
    std::vector<PairFloats> HistoryPairResidual = std::vector<PairFloats>(HistoryRecords);
    std::vector<float> HistoryTotalVoltage = std::vector<float>(HistoryRecords);
    std::vector<SensorFloats> HistoryTemperature = std::vector<SensorFloats>(HistoryRecords);
    std::vector<float> HistoryCurrent = std::vector<float>(HistoryRecords);
    std::vector<float> HistoryCapacity = std::vector<float>(HistoryRecords);

    // Firmware update.
    int32_t FirmwareLineIndex = 0;
    std::string FirmwareLineOut;
};
