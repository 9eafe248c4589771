#include "cycle/cycle_controller.h"

#include <algorithm>

#include "app/program.h"
#include "platform/widgets/widget_group.h"

namespace {

const QString Pause = "Пауза";
const QString Stop = "Стоп";
const QString Discharge = "Разряд";
const QString Charge = "Заряд";
const QString ResumeDischarge = "Продолжить разряд";
const QString ResumeCharge = "Продолжить заряд";

}  // namespace

CycleController::CycleController(Program& program) : program(program) {
    TForm1& f = program.form;
    QObject::connect(f.Button[2], &QPushButton::clicked, f.Button[2], [this] { Button2Click(); });
    QObject::connect(f.Button[4], &QPushButton::clicked, f.Button[4], [this] { Button4Click(); });
    QObject::connect(f.Button[5], &QPushButton::clicked, f.Button[5], [this] { Button5Click(); });
    QObject::connect(f.ScrollBar[1], &QScrollBar::valueChanged, f.ScrollBar[1],
                     [this] { ScrollBar1Change(); });
    QObject::connect(f.ScrollBar[3], &QScrollBar::valueChanged, f.ScrollBar[3],
                     [this] { ScrollBar3Change(); });
}

CycleController::~CycleController() = default;

void CycleController::KeepAwakeWhileRunning() {
    uint8_t mode = program.state.CycleMode;
    if (mode == 0)
        AllowSleep();
    else
        sleepInhibitor->Hold(mode == 1 ? "Идет разряд батареи" : "Идет заряд батареи");
}

void CycleController::AllowSleep() {
    sleepInhibitor->Release();
}

std::string CycleController::ModeCommand() const {
    const RuntimeState& s = program.state;
    const char* letters = s.CycleMode == 1 ? "db" : s.CycleMode == 2 ? "cb" : "sb";
    return letters + std::to_string(s.FanSpeed) + "t" + std::to_string(s.DutyLevel);
}

void CycleController::CycleTick() {
    const RuntimeState& s = program.state;
    TForm1& f = program.form;
    UpdateFanSpeed();
    program.link.SendCommand(ModeCommand());
    QString state;
    if (s.CycleMode == 1) {
        state = "Идет разряд";
    } else if (s.CycleMode == 2) {
        state = "Идет заряд";
    } else {
        state = "Остановлен";
    }
    f.StatusBar1->SetPanelText(1, state);
    bool paused =
        s.CycleMode == 0 && (f.Button[2]->text() != Discharge || f.Button[4]->text() != Charge);
    f.Label[7]->setText(paused ? Pause : state);
    KeepAwakeWhileRunning();
}

void CycleController::UpdateFanSpeed() {
    RuntimeState& s = program.state;
    if (s.PortHandle == ClosedPortHandle)
        return;
    int level = 0;
    for (int k = 1; k <= s.SensorCount && k <= MaxSensors; ++k) {
        // Bounded, so a wild reading cannot overflow the whole part.
        if (s.SensorTemperature[k] > level)
            level = static_cast<int>(std::min(s.SensorTemperature[k], 1000.0f));
    }
    s.FanSpeed = level <= 30 ? 0 : std::min(level - 30, 9);
    s.FanSpeed = std::max(s.FanSpeed, program.form.ScrollBar[1]->value());
    program.form.Label[20]->setText(QString("Скорость вентиллятора %1").arg(s.FanSpeed));
}

void CycleController::ScrollBar1Change() {
    program.form.PageControl1->setFocus();
}

void CycleController::ScrollBar3Change() {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    s.DutyLevel = f.ScrollBar[3]->value();
    f.Label[22]->setText(QString("Скважность %1%").arg((s.DutyLevel + 1) * 10));
    // The minimum-current stops apply only at full duty; their settings grey out below it.
    bool fullDuty = s.DutyLevel > 8;
    SetEnabled({f.Label[14], f.Label[15], f.Edit[7], f.Edit[8]}, fullDuty);
}

bool CycleController::StartGuard() const {
    const RuntimeState& s = program.state;
    return s.PreviousEcuModel == s.EcuModel && s.EcuModel != 0 && s.PortHandle != ClosedPortHandle;
}

void CycleController::StartButton(int mode, int buttonNumber, int otherNumber,
                                  const QString& caption, const QString& resumeCaption) {
    if (!StartGuard())
        return;
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    if (f.Button[buttonNumber]->text() == resumeCaption) {
        s.CycleMode = static_cast<uint8_t>(mode);
        s.SampleTicks = 0;
        s.CycleSeconds = 0;
        f.Label[16]->setText("");
        f.Button[buttonNumber]->setText(caption);
        f.Button[5]->setText(Pause);
        program.log.ReopenCycleLog();  // the same file, should the port have closed it
        program.resistance.CycleStarted();
        return;
    }
    s.CapacityMah = 0;
    s.LastChartedCapacity = 0;
    s.LastLoggedCapacity = -1;
    s.SampleTicks = 0;
    s.CycleSeconds = 0;
    s.CycleMode = static_cast<uint8_t>(mode);
    f.Label[16]->setText("");
    for (int pair = 1; pair <= s.PairCount && pair <= MaxPairs; ++pair)
        f.Chart3()->SeriesAt(pair - 1).Clear();
    f.Button[5]->setText(Pause);
    f.Button[otherNumber]->setText(otherNumber == 2 ? Discharge : Charge);
    program.log.CloseCycleLog();
    program.log.OpenCycleLog(mode == 1 ? CycleLog::Kind::Discharge : CycleLog::Kind::Charge);
    program.resistance.CycleStarted();
}

void CycleController::Button2Click() {
    StartButton(1, 2, 4, Discharge, ResumeDischarge);
    KeepAwakeWhileRunning();
}

void CycleController::Button4Click() {
    StartButton(2, 4, 2, Charge, ResumeCharge);
    KeepAwakeWhileRunning();
}

void CycleController::Button5Click() {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    if (f.Button[5]->text() == Pause) {
        s.SampleTicks = 0;
        s.CycleSeconds = 0;
        if (s.CycleMode == 1)
            f.Button[2]->setText(ResumeDischarge);
        if (s.CycleMode == 2)
            f.Button[4]->setText(ResumeCharge);
        s.CycleMode = 0;
        f.Label[16]->setText("");
        f.Button[5]->setText(Stop);
        AllowSleep();
        return;
    }
    const bool dischargeEnds = f.Button[2]->text() == ResumeDischarge;
    f.Button[2]->setText(Discharge);
    f.Button[4]->setText(Charge);
    s.SampleTicks = 0;
    s.CycleSeconds = 0;
    s.CycleMode = 0;
    f.Label[16]->setText("");
    program.log.CloseCycleLog();
    AllowSleep();
    if (dischargeEnds)
        program.report.DischargeEnded();
}

void CycleController::HaltCycle(const QString& message) {
    if (program.form.Button[5]->text() == Pause)
        Button5Click();
    program.state.CycleMode = 0;
    program.form.Label[16]->setText(message);
}
