#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// One line received from the analyzer, read as the window reads it: its kind and the fields
// it holds, the pairs in the order of the model that sent them. Plain data in and out, for
// the window, the tools and the fuzzers alike.
namespace formats {

inline constexpr int DeviceMaxPairs = 20;
inline constexpr int DeviceMaxSensors = 7;

struct DeviceModel {
    const char* word;  // what the line begins with ("Akva" for the Aqua)
    int code;
    int pairs;
    int sensors;
    // Known to the earlier edition too.
    bool earlier = true;
};

// The first word a line begins with wins.
inline constexpr DeviceModel DeviceModels[] = {
    {"Prius", 3, 14, 4},   {"Voxy", 4, 14, 4},  {"Akva", 1, 10, 4},
    {"Fielder", 2, 10, 4}, {"Sai", 5, 17, 5},   {"GS450h", 6, 20, 5},
    {"Crown", 7, 16, 4},   {"Camry", 8, 17, 4}, {"NX300h", 9, 17, 7, false},
};

struct DeviceFault {
    const char* token;
    const char* message;
};
inline constexpr DeviceFault DeviceFaults[] = {
    {"ReversConnection", "Нет напряжения или обратная полярность ВВБ"},
    {"Breakdown MOSFET", "Пробит MOSFET"},
    {"Load not connected", "Не подключена нагрузка"},
};

// The boot loader's replies during a firmware update.
enum class BootReply {
    None,
    UpdateCommand,  // THIS IS A COMMAND "UPDATE"!!!
    NoLineBegin,    // BeginOfStr not...
    FlashOk,
    FlashError,
    Terminated,  // UpdateTerminate
    CheckSumOk,
    CheckSumError,
    LineReceived,  // I has received a line
    Ready,         // USART2 is ready.
};

struct DeviceLine {
    enum class Kind {
        Identification,
        FirmwareVersion,
        HardwareVersion,
        MeasuringChip,
        EcuLost,
        Other
    };
    Kind kind = Kind::Other;
    const DeviceFault* fault = nullptr;
    BootReply boot = BootReply::None;
    // False when a value the line holds does not convert: the window ends its handling
    // there. The fields read before it are kept.
    bool valid = true;
    // In a measurement that is not valid, the value that did not convert. The fields are
    // read in the window's order (pairs from the highest down, sensors, ACC, current), and
    // none after it was read.
    enum class Field { None, Pair, Sensor, Acc, Current };
    Field badField = Field::None;
    int badIndex = 0;  // the pair or the sensor
    bool StoppedAt(Field field, int index = 0) const {
        return badField == field && badIndex == index;
    }

    // An identification line: its model and the measurement it carries.
    const DeviceModel* model = nullptr;
    std::array<std::optional<float>, DeviceMaxPairs + 1> pairVoltage{};    // V, by pair 1..20
    std::array<std::optional<float>, DeviceMaxSensors + 1> temperature{};  // °C, "nan" as 0
    std::optional<float> acc;                                              // V, "nan" as 0
    std::optional<float> current;                                          // A, as sent

    // "FW_Ver " and "HW_Ver": the version text and its value.
    std::string version;
    std::optional<double> versionValue;
    // "INA226": the device's own measuring chip.
    std::optional<float> internalVoltage;
    std::optional<float> internalCurrent;
};

// `earlier`: the earlier edition, which knows no NX300h.
DeviceLine ParseDeviceLine(std::string_view line, bool earlier = false);

// The field of pair `pair` in a line of `model`: the Prius writes its pairs the other way
// round (its field i is pair 15 - i).
int PairField(const DeviceModel& model, int pair);

}  // namespace formats
