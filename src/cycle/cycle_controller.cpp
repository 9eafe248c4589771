#include "cycle/cycle_controller.h"

#include <QApplication>
#include <algorithm>

#include "app/program.h"
#include "app/user_settings.h"
#include "platform/widgets/widget_group.h"

namespace {

const QString Pause = "Пауза";
const QString Stop = "Стоп";
const QString Discharge = "Разряд";
const QString Charge = "Заряд";
const QString ResumeDischarge = "Продолжить разряд";
const QString ResumeCharge = "Продолжить заряд";

// "Разряд" or "Заряд" for a cycle of `mode`, as the start of a sentence.
QString Kind(int mode) {
    return mode == 2 ? Charge : Discharge;
}

QString LowerKind(int mode) {
    return Kind(mode).toLower();
}

// A pack at rest: the start buttons are enabled only below this current.
constexpr float RestCurrent = 0.1f;

}  // namespace

CycleController::CycleController(Program& program) : program(program), journal(&program.diskRoom) {
    TForm1& f = program.form;
    if (Journaled())
        notifier = MakeDesktopNotifier();
    if (QCheckBox* box = f.ResumeAfterGlitchBox) {
        box->setChecked(UserSettings().value(ResumeAfterGlitchKey, false).toBool());
        QObject::connect(box, &QCheckBox::toggled, box, [this](bool on) {
            UserSettings().setValue(ResumeAfterGlitchKey, on);
            if (!on)
                glitch.Disarm();
        });
    }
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
    WatchComeback();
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
    // Whatever the press does, the user has taken over from a resume after a glitch.
    glitch.Disarm();
    if (!StartGuard())
        return;
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    if (f.Button[buttonNumber]->text() == resumeCaption) {
        Resume(mode, buttonNumber, caption, "Продолжен " + LowerKind(mode));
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
    journal.End();
    program.log.OpenCycleLog(mode == 1 ? CycleLog::Kind::Discharge : CycleLog::Kind::Charge);
    program.resistance.CycleStarted();
    BeginJournal(mode);
}

void CycleController::Resume(int mode, int buttonNumber, const QString& caption,
                             const QString& event) {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    s.CycleMode = static_cast<uint8_t>(mode);
    s.SampleTicks = 0;
    s.CycleSeconds = 0;
    f.Label[16]->setText("");
    f.Button[buttonNumber]->setText(caption);
    f.Button[5]->setText(Pause);
    runMode = mode;
    Journal(event);
    program.log.ReopenCycleLog();  // the same file, should the port have closed it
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
    Button5Press({});
}

void CycleController::Button5Action(const QString& reason) {
    Button5Press(reason);
}

void CycleController::Button5Press(const QString& reason) {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    glitch.Disarm();
    const QString because = reason.isEmpty() ? QString() : ": " + reason;
    if (f.Button[5]->text() == Pause) {
        const bool running = s.CycleMode != 0;
        PauseRun();
        Journal(running ? "Пауза" + because
                        : "Пауза: прерванный " + LowerKind(runMode) + " не продолжится" +
                              (reason.isEmpty() ? QString() : " (" + reason + ")"));
        if (running && !reason.isEmpty())
            Tell(Kind(runMode) + " приостановлен", reason);
        return;
    }
    const bool dischargeEnds = f.Button[2]->text() == ResumeDischarge;
    f.Button[2]->setText(Discharge);
    f.Button[4]->setText(Charge);
    s.SampleTicks = 0;
    s.CycleSeconds = 0;
    s.CycleMode = 0;
    f.Label[16]->setText("");
    if (journal.Open()) {
        Journal("Стоп" + because);
        if (!reason.isEmpty())
            Tell("Цикл остановлен", reason);
        journal.End();
    }
    program.log.CloseCycleLog();
    AllowSleep();
    if (dischargeEnds)
        program.report.DischargeEnded();
}

void CycleController::PauseRun() {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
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
}

void CycleController::HaltCycle(const QString& message) {
    const bool running = program.state.CycleMode != 0;
    // Running or interrupted: Button5's pause path, as its caption says.
    const bool cut = program.form.Button[5]->text() == Pause;
    if (cut)
        PauseRun();
    program.state.CycleMode = 0;
    program.form.Label[16]->setText(message);
    if (!cut)
        return;  // a halt of a paused or stopped cycle only shows its message
    glitch.Disarm();
    Journal("Остановлен: " + message);
    if (running)
        Tell(Kind(runMode) + " остановлен", message);
}

bool CycleController::Journaled() const {
    return program.options.edition != Edition::Earlier;
}

bool CycleController::ResumeAfterGlitch() const {
    QCheckBox* box = program.form.ResumeAfterGlitchBox;
    return box && box->isChecked();
}

void CycleController::BeginJournal(int mode) {
    const RuntimeState& s = program.state;
    runMode = mode;
    runModel = s.EcuModel;
    linkLost = false;
    if (!Journaled())
        return;
    journal.Begin(QString::fromStdString(s.LogFileName));
    Journal("Начат " + LowerKind(mode) + ", ECU " + LineHandler::ModelName(s.EcuModel));
    if (!program.log.Failure().isEmpty())
        LogWriteStateChanged(program.log.Failure());
}

void CycleController::Journal(const QString& event) {
    if (!journal.Open())
        return;
    journal.Note(program.state.CapacityMah, event);
    program.log.ShowJournalState(journal.Failure());
}

void CycleController::Tell(const QString& summary, const QString& body) {
    if (!notifier)
        return;
    notifier->Notify(summary, body);
    QApplication::alert(&program.form);
}

void CycleController::LinkLost() {
    if (!journal.Open() || linkLost)
        return;
    linkLost = true;
    const int mode = program.state.CycleMode;
    Journal(mode != 0 ? "Связь потеряна, " + LowerKind(mode) + " прерван" : "Связь потеряна");
}

void CycleController::LinkClosedTick() {
    TickGlitch();
    const int mode = program.state.CycleMode;
    if (mode == 0)
        return;
    if (ResumeAfterGlitch() && Journaled())
        glitch.Arm(mode, runModel);
    Tell(Kind(mode) + " прерван",
         glitch.Armed() ? "Связь с анализатором потеряна; цикл продолжится сам, если она "
                          "вернётся в течение 5 минут"
                        : "Связь с анализатором потеряна");
}

void CycleController::ModelChanged() {
    const RuntimeState& s = program.state;
    glitch.Disarm();
    QString model = LineHandler::ModelName(s.EcuModel);
    Journal("Подключён другой ECU: " + model + ", " + LowerKind(s.CycleMode) + " прерван");
    Tell(Kind(s.CycleMode) + " прерван", "Подключён другой ECU: " + model);
}

void CycleController::LogWriteStateChanged(const QString& failure) {
    Journal(failure.isEmpty() ? QString("LOG-файл снова записывается")
                              : "LOG-файл не записывается: " + failure);
}

void CycleController::ProgramClosing() {
    if (!journal.Open())
        return;
    Journal("Программа закрыта во время цикла");
    journal.End();
}

void CycleController::TickGlitch() {
    glitch.Tick();
    if (glitch.Armed() && glitch.Expired()) {
        GiveUpResume(StartGuard() ? "ток не снизился до покоя за 5 минут"
                                  : "связь не восстановилась за 5 минут");
    }
}

void CycleController::WatchComeback() {
    const RuntimeState& s = program.state;
    TickGlitch();
    if (!StartGuard())
        return;
    if (linkLost) {
        linkLost = false;
        Journal("Связь восстановлена, ECU " + LineHandler::ModelName(s.EcuModel));
    }
    if (!glitch.Armed())
        return;
    if (s.EcuModel != glitch.Model())
        return GiveUpResume("подключён ECU " + LineHandler::ModelName(s.EcuModel));
    if (auto limit = program.stops.LimitMetFor(glitch.Mode()))
        return GiveUpResume(*limit);
    if (s.PackCurrent >= RestCurrent || glitch.TooSoon())
        return;
    const int mode = glitch.Mode();
    glitch.Resumed();
    Resume(mode, mode == 1 ? 2 : 4, Kind(mode),
           Kind(mode) + " продолжен после восстановления связи");
    Tell(Kind(mode) + " продолжен", "После восстановления связи с анализатором");
}

void CycleController::GiveUpResume(const QString& reason) {
    Journal(Kind(glitch.Mode()) + " не продолжен: " + reason);
    glitch.Disarm();
}
