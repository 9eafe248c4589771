#include "device/line_handler.h"

#include "app/program.h"
#include "device/line_fields.h"
#include "platform/numtext/numtext.h"

using line_fields::BeginsWith;

struct LineHandler::Model {
    const char* name;
    const char* shown;
    // What the earlier edition shows; null for a model it does not know.
    const char* shownEarlier;
    int code;
    int pairs;
    int sensors;
};

namespace {

// The device spells the Aqua "Akva". The first name a line begins with wins.
constexpr LineHandler::Model Models[] = {
    {"Prius", "Подключен ECU Prius", "Подключен ECU Prius", 3, 14, 4},
    {"Voxy", "Подключен ECU Voxy", "Подключен ECU Voxy", 4, 14, 4},
    {"Akva", "Подключен ECU Aqua", "Подключен ECU Akva", 1, 10, 4},
    {"Fielder", "Подключен ECU Fielder", "Подключен ECU Fielder", 2, 10, 4},
    {"Sai", "Подключен ECU Sai", "Подключен ECU Sai", 5, 17, 5},
    {"GS450h", "Подключен ECU GS450h", "Подключен ECU GS450h", 6, 20, 5},
    {"Crown", "Подключен ECU Crown", "Подключен ECU Crown", 7, 16, 4},
    {"Camry", "Подключен ECU Camry", "Подключен ECU Camry", 8, 17, 4},
    {"NX300h", "Подключен ECU NX300h", nullptr, 9, 17, 7},
};

struct Fault {
    const char* token;
    const char* message;
};

constexpr Fault Faults[] = {
    {"ReversConnection", "Нет напряжения или обратная полярность ВВБ"},
    {"Breakdown MOSFET", "Пробит MOSFET"},
    {"Load not connected", "Не подключена нагрузка"},
};

}  // namespace

LineHandler::LineHandler(Program& program) : program(program) {}

bool LineHandler::HandleLine() {
    RuntimeState& s = program.state;
    const std::string& line = s.LineBuffer;
    if (s.LinkMode != "work")
        program.firmware.HandleFirmwareReply(line);
    for (const Fault& fault : Faults) {
        if (BeginsWith(line, fault.token))
            program.cycle.HaltCycle(fault.message);
    }
    for (const Model& model : Models) {
        if (BeginsWith(line, model.name) && Shown(model))
            return Identify(model);
    }
    if (BeginsWith(line, "FW_Ver "))
        return FirmwareVersion(line);
    if (BeginsWith(line, "HW_Ver"))
        return HardwareVersion(line);
    if (BeginsWith(line, "INA226"))
        return MeasuringChip(line);
    if (BeginsWith(line, "Communication with the HV controller") && s.EcuSilenceTicks > 15)
        LostEcu();
    return true;
}

QString LineHandler::ModelName(int ecuModel) {
    const QString prefix = "Подключен ECU ";
    for (const Model& model : Models) {
        if (model.code == ecuModel)
            return QString(model.shown).mid(prefix.size());
    }
    return {};
}

const char* LineHandler::Shown(const Model& model) const {
    // The earlier edition knows no NX300h and names the Aqua as the device spells it.
    return program.options.edition == Edition::Earlier ? model.shownEarlier : model.shown;
}

bool LineHandler::Identify(const Model& model) {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    s.EcuSilenceTicks = 0;
    s.PreviousEcuModel = s.EcuModel;
    s.EcuModel = static_cast<uint8_t>(model.code);
    f.StatusBar1->SetPanelText(0, Shown(model));
    s.PairCount = model.pairs;
    s.SensorCount = model.sensors;
    if (s.LayoutPairCount != s.PairCount && !RebuildPairLayout())
        return false;
    bool modelChoice = s.EcuModel == 5 || s.EcuModel == 6;
    f.ComboBox[3]->setVisible(modelChoice);
    f.Label[43]->setVisible(modelChoice);
    if (!program.measurement.MeasurementStep())
        return false;
    program.resistance.MeasurementTaken();
    return true;
}

bool LineHandler::RebuildPairLayout() {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    if (!program.stopSettings.RecomputeTotalThresholds())
        return false;
    for (int pair = 1; pair <= MaxPairs; ++pair) {
        f.Chart3()->SeriesAt(pair - 1).SetActive(pair <= s.PairCount);
    }
    s.LayoutPairCount = s.PairCount;
    for (int pair = 11; pair <= MaxPairs; ++pair) {
        bool shown = pair <= s.PairCount;
        f.CheckBox[TForm1::LiveBoxOfPair(pair)]->setVisible(shown);
        f.CheckBox[45 + pair]->setVisible(shown);
        f.CheckBox[65 + pair]->setVisible(shown);
    }
    return true;
}

bool LineHandler::FirmwareVersion(const std::string& line) {
    // The version stands between "FW_Ver " and the final CR.
    std::string version = line.size() > 8 ? line.substr(7, line.size() - 8) : std::string();
    auto value = numtext::ParseDeviceNumber(version);
    if (!value)
        return false;
    if (*value >= 3)
        program.form.Label[23]->show();
    program.form.Label[23]->setText(QString::fromStdString("Версия прошивки: " + version));
    return true;
}

bool LineHandler::HardwareVersion(const std::string& line) {
    std::string version = line.size() > 7 ? line.substr(7, 4) : std::string();
    auto value = numtext::ParseDeviceNumber(version);
    if (!value)
        return false;
    TForm1& f = program.form;
    if (*value > 0.01) {
        f.Label[41]->show();
        f.Label[22]->show();
        f.ScrollBar[3]->show();
    }
    f.Label[41]->setText(QString::fromStdString("Аппаратная версия: " + version));
    return true;
}

bool LineHandler::MeasuringChip(const std::string& line) {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    if (auto text = line_fields::Value(line, "U_1=")) {
        auto value = line_fields::Reading(*text);
        if (!value)
            return false;
        s.InternalVoltage = *value;
        f.Label[19]->setText(
            QString::fromStdString("U=" + numtext::FormatFixed(s.InternalVoltage, 2) + "В"));
    }
    size_t at = line.find("I_1=");
    if (at != std::string::npos) {
        // The current is read up to the second digit after its point.
        std::string_view rest = std::string_view(line).substr(at + 4);
        size_t point = rest.find('.');
        std::string_view text = rest.substr(0, 3) == "nan"        ? rest.substr(0, 3)
                                : point == std::string_view::npos ? rest.substr(0, 2)
                                                                  : rest.substr(0, point + 3);
        auto value = line_fields::Reading(text);
        if (!value)
            return false;
        s.InternalCurrent = *value;
        f.Label[21]->setText(
            QString::fromStdString("I=" + numtext::FormatFixed(s.InternalCurrent, 2) + "A"));
    }
    return true;
}

void LineHandler::LostEcu() {
    RuntimeState& s = program.state;
    const QString lost = "HV Battery ECU не подключён";
    program.form.StatusBar1->SetPanelText(0, lost);
    program.measurement.ClearLiveBars();
    program.cycle.Button5Action(lost);
    s.TotalVoltage = 0;
}
