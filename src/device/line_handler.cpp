/*
 * Turns each received device line into state and window changes. HandleLine parses the buffered
 * line once, offers it to the firmware handler outside work mode, and halts the cycle on a device
 * fault. It then dispatches the line by kind. An identification line looks its model up in the
 * Models table, sets the pair and sensor counts, and rebuilds the pair layout when the count
 * changed; only then do the measurement step and the live resistance measurer run. A false return
 * from any handler ends the line's handling.
 */
#include "device/line_handler.h"

#include "app/program.h"
#include "formats/device_line.h"
#include "platform/numtext/numtext.h"

// One row per ECU model. On identification, code becomes EcuModel, and pairs and sensors become
// PairCount and SensorCount.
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

// What the window shows for each model the device names; the device spells the Aqua "Akva".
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

// An unlisted code falls back to the first row, so such a line is handled as a Prius.
const LineHandler::Model& ModelOfCode(int code) {
    for (const LineHandler::Model& model : Models) {
        if (model.code == code)
            return model;
    }
    return Models[0];
}

}  // namespace

LineHandler::LineHandler(Program& program) : program(program) {}

bool LineHandler::HandleLine() {
    RuntimeState& s = program.state;
    const std::string& line = s.LineBuffer;
    const formats::DeviceLine parsed =
        formats::ParseDeviceLine(line, program.options.edition == Edition::Earlier);
    // Outside work mode, the firmware handler sees every line before any other handling runs.
    if (s.LinkMode != "work")
        program.firmware.HandleFirmwareReply(line);
    // A device fault halts the cycle but does not end the line, which is still dispatched by kind
    // below.
    if (parsed.fault)
        program.cycle.HaltCycle(parsed.fault->message);
    switch (parsed.kind) {
        case formats::DeviceLine::Kind::Identification:
            return Identify(ModelOfCode(parsed.model->code), parsed);
        case formats::DeviceLine::Kind::FirmwareVersion:
            return FirmwareVersion(parsed);
        case formats::DeviceLine::Kind::HardwareVersion:
            return HardwareVersion(parsed);
        case formats::DeviceLine::Kind::MeasuringChip:
            return MeasuringChip(parsed);
        case formats::DeviceLine::Kind::EcuLost:
            // Identify resets this count to zero, so a lost-contact line that arrives while the
            // count is 15 or less is ignored.
            if (s.EcuSilenceTicks > 15)
                LostEcu();
            return true;
        case formats::DeviceLine::Kind::Other:
            return true;
    }
    return true;
}

// Strips the shared prefix from the current edition's text, so code 1 gives "Aqua" in either
// edition.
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

bool LineHandler::Identify(const Model& model, const formats::DeviceLine& parsed) {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    s.EcuSilenceTicks = 0;
    s.PreviousEcuModel = s.EcuModel;
    s.EcuModel = static_cast<uint8_t>(model.code);
    f.StatusBar1->SetPanelText(0, Shown(model));
    s.PairCount = model.pairs;
    s.SensorCount = model.sensors;
    // The layout is rebuilt only when the pair count changed. If the rebuild fails,
    // LayoutPairCount keeps its old value, so the next identification line tries again, and the
    // measurement step does not run on this line.
    if (s.LayoutPairCount != s.PairCount && !RebuildPairLayout())
        return false;
    // The model choice is offered only for codes 5 and 6, the two models ComboBox3Change can send.
    bool modelChoice = s.EcuModel == 5 || s.EcuModel == 6;
    f.ComboBox[3]->setVisible(modelChoice);
    f.Label[43]->setVisible(modelChoice);
    if (!program.measurement.MeasurementStep(parsed))
        return false;
    // The resistance measurer sees a line only after the measurement step has taken it into the
    // state.
    program.resistance.MeasurementTaken();
    return true;
}

bool LineHandler::RebuildPairLayout() {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    // The totals are recounted first because they depend on how many pairs are in the total. A
    // field without a number aborts before any chart or box changes.
    if (!program.stopSettings.RecomputeTotalThresholds())
        return false;
    for (int pair = 1; pair <= MaxPairs; ++pair) {
        f.Chart3()->SeriesAt(pair - 1).SetActive(pair <= s.PairCount);
    }
    s.LayoutPairCount = s.PairCount;
    // Pairs 1 to 10 always stay visible, since no model in the table has fewer; Aqua's 10 pairs
    // hide boxes 11 and up, while GS450h's 20 show 11 to 20.
    for (int pair = 11; pair <= MaxPairs; ++pair) {
        bool shown = pair <= s.PairCount;
        f.CheckBox[TForm1::LiveBoxOfPair(pair)]->setVisible(shown);
        f.CheckBox[45 + pair]->setVisible(shown);
        f.CheckBox[65 + pair]->setVisible(shown);
    }
    return true;
}

bool LineHandler::FirmwareVersion(const formats::DeviceLine& parsed) {
    if (!parsed.valid)
        return false;
    // The label only appears from version 3, but its text is updated for any valid version.
    if (*parsed.versionValue >= 3)
        program.form.Label[23]->show();
    program.form.Label[23]->setText(QString::fromStdString("Версия прошивки: " + parsed.version));
    return true;
}

bool LineHandler::HardwareVersion(const formats::DeviceLine& parsed) {
    if (!parsed.valid)
        return false;
    TForm1& f = program.form;
    // Above 0.01 the label, its companion and the scroll bar are shown; a lower value only updates
    // the text.
    if (*parsed.versionValue > 0.01) {
        f.Label[41]->show();
        f.Label[22]->show();
        f.ScrollBar[3]->show();
    }
    f.Label[41]->setText(QString::fromStdString("Аппаратная версия: " + parsed.version));
    return true;
}

bool LineHandler::MeasuringChip(const formats::DeviceLine& parsed) {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    // A current that does not convert ends the line after the voltage was taken.
    if (parsed.internalVoltage) {
        s.InternalVoltage = *parsed.internalVoltage;
        f.Label[19]->setText(
            QString::fromStdString("U=" + numtext::FormatFixed(s.InternalVoltage, 2) + "В"));
    }
    if (parsed.internalCurrent) {
        s.InternalCurrent = *parsed.internalCurrent;
        f.Label[21]->setText(
            QString::fromStdString("I=" + numtext::FormatFixed(s.InternalCurrent, 2) + "A"));
    }
    return parsed.valid;
}

void LineHandler::LostEcu() {
    RuntimeState& s = program.state;
    const QString lost = "HV Battery ECU не подключён";
    program.form.StatusBar1->SetPanelText(0, lost);
    program.measurement.ClearLiveBars();
    // The cycle gets the status text as its reason; the total voltage is zeroed after the cycle
    // has acted on it.
    program.cycle.Button5Action(lost);
    s.TotalVoltage = 0;
}
