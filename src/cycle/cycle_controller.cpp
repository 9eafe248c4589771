/*
 * Runs the discharge and charge cycle from the form's buttons and ticks. The button captions hold
 * part of the state: a start button showing "Продолжить …" marks a paused run of its kind, and
 * Button5 reads "Пауза" while a run can be paused and "Стоп" once it is paused. Start, resume,
 * pause, stop and halt set CycleMode and these captions, open or close the cycle log and journal
 * events; CycleTick sends the mode command each tick and updates the status and fan. After a lost
 * link or a restart, `glitch` arms an automatic resume: WatchComeback continues the run when the
 * same ECU answers again with the current at rest, and TickGlitch gives up after its time runs
 * out.
 */
#include "cycle/cycle_controller.h"

#include <QApplication>
#include <QFileInfo>
#include <QSignalBlocker>
#include <algorithm>

#include "app/program.h"
#include "app/user_settings.h"
#include "platform/numtext/numtext.h"
#include "platform/session/autostart.h"
#include "platform/widgets/widget_group.h"

namespace {

// The texts below are compared with button captions, so a change to one must match both where it
// is set and where it is read.
const QString Pause = "Пауза";
const QString Stop = "Стоп";
const QString Discharge = "Разряд";
const QString Charge = "Заряд";
const QString ResumeDischarge = "Продолжить разряд";
const QString ResumeCharge = "Продолжить заряд";

// "Разряд" or "Заряд" for a cycle of `mode`, as the start of a sentence.
QString Kind(int mode) {
    // Any mode other than 2 reads as discharge, mode 0 included.
    return mode == 2 ? Charge : Discharge;
}

QString LowerKind(int mode) {
    return Kind(mode).toLower();
}

// A pack at rest: the start buttons are enabled only below this current.
constexpr float RestCurrent = 0.1f;

const QString ResumeBox = "«Продолжать цикл после обрыва связи»";
const QString AfterRestart = "после перезапуска программы";

// A figure as the window shows it, with a decimal comma.
QString Figure(double value) {
    // 3.7 shows as "3,7"; with six significant digits 12.3456789 shows as "12,3457".
    return QString::number(value, 'g', 6).replace('.', ',');
}

// Zero or a negative capacity shows as "0".
QString Mah(float capacity) {
    return QString::number(capacity > 0 ? numtext::WholePart(capacity) : 0);
}

}  // namespace

// The desktop notifier exists only in journaled editions, so Tell does nothing in the earlier one.
CycleController::CycleController(Program& program) : program(program), journal(&program.diskRoom) {
    TForm1& f = program.form;
    if (Journaled())
        notifier = MakeDesktopNotifier();
    // The book is made after the cycle; it is told only once events come.
    journal.OnNote([this](const QDateTime& at, const QString& event) {
        this->program.book.JournalNoted(at, event);
    });
    if (QCheckBox* box = f.AutostartBox) {
        box->setChecked(autostart::Enabled());
        QObject::connect(box, &QCheckBox::toggled, box, [box](bool on) {
            // When autostart cannot be changed, the box is set back with its signals blocked, so
            // this handler does not run again for the undo.
            if (!autostart::SetEnabled(on, QCoreApplication::applicationFilePath())) {
                const QSignalBlocker quiet(box);
                box->setChecked(!on);
            }
        });
    }
    if (QCheckBox* box = f.ResumeAfterGlitchBox) {
        box->setChecked(UserSettings().value(ResumeAfterGlitchKey, false).toBool());
        QObject::connect(box, &QCheckBox::toggled, box, [this](bool on) {
            UserSettings().setValue(ResumeAfterGlitchKey, on);
            // Turning the option off while a resume is armed gives that resume up at once.
            if (!on && glitch.Armed())
                GiveUpResume(ResumeBox + " выключено");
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
    // A discharge with fan 3 and duty 9 gives "db3t9"; a charge starts with "cb" and a stopped
    // cycle with "sb".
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
    // Stopped with either start button showing its resume caption is a pause, shown as "Пауза".
    bool paused =
        s.CycleMode == 0 && (f.Button[2]->text() != Discharge || f.Button[4]->text() != Charge);
    f.Label[7]->setText(paused ? Pause : state);
    KeepAwakeWhileRunning();
}

void CycleController::UpdateFanSpeed() {
    RuntimeState& s = program.state;
    // With the port closed the fan speed keeps its last value.
    if (s.PortHandle == ClosedPortHandle)
        return;
    int level = 0;
    for (int k = 1; k <= s.SensorCount && k <= MaxSensors; ++k) {
        // Bounded, so a wild reading cannot overflow the whole part.
        if (s.SensorTemperature[k] > level)
            level = static_cast<int>(std::min(s.SensorTemperature[k], 1000.0f));
    }
    // The hottest reading above 30 °C gives one step per whole degree, up to 9: 34.6 °C gives 4
    // and 45 °C gives 9; the scroll bar sets a floor under this.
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
    // Duty 0 to 9 shows as 10 % to 100 %.
    f.Label[22]->setText(QString("Скважность %1%").arg((s.DutyLevel + 1) * 10));
    // The minimum-current stops apply only at full duty; their settings grey out below it.
    bool fullDuty = s.DutyLevel > 8;
    SetEnabled({f.Label[14], f.Label[15], f.Edit[7], f.Edit[8]}, fullDuty);
}

// A start needs an open port and a known ECU model that has not changed since the previous line.
bool CycleController::StartGuard() const {
    const RuntimeState& s = program.state;
    return s.PreviousEcuModel == s.EcuModel && s.EcuModel != 0 && s.PortHandle != ClosedPortHandle;
}

void CycleController::StartButton(int mode, int buttonNumber, int otherNumber,
                                  const QString& caption, const QString& resumeCaption) {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    // A cycle taken up after a restart goes on only on its own pack.
    const bool samePack = !takenUp || s.EcuModel == runModel;
    // Only a button that shows its resume caption resumes; any other press starts afresh.
    const bool resumes =
        StartGuard() && samePack && f.Button[buttonNumber]->text() == resumeCaption;
    // Whatever the press does, the user has taken over from a resume after a glitch.
    if (glitch.Armed() && !resumes)
        GiveUpResume("нажата «" + f.Button[buttonNumber]->text() + "»");
    glitch.Disarm();
    // A resume caption left from a taken-up cycle of another ECU does nothing; a failed guard
    // stops any press.
    if (!StartGuard() || (!samePack && f.Button[buttonNumber]->text() == resumeCaption))
        return;
    if (resumes) {
        Resume(mode, buttonNumber, caption, "Продолжен " + LowerKind(mode));
        return;
    }
    // A new run starts its capacity and time from zero and clears each pair's line up to
    // PairCount, capped at MaxPairs.
    takenUp = false;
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
    // The other kind's button goes back to its start caption, so a paused run of that kind can no
    // longer be resumed.
    f.Button[otherNumber]->setText(otherNumber == 2 ? Discharge : Charge);
    program.log.CloseCycleLog();
    program.book.CycleEnded();
    // A journal still open from an earlier run records it as unfinished and ends before the new
    // run's journal begins.
    if (journal.Open())
        Journal("Не завершён: начат новый " + LowerKind(mode));
    journal.End();
    program.log.OpenCycleLog(mode == 1 ? CycleLog::Kind::Discharge : CycleLog::Kind::Charge);
    program.resistance.CycleStarted();
    BeginJournal(mode);
}

// A resume keeps the capacity counted so far and resets only the tick and time counters; the
// limits are journaled again because they may have changed during the pause.
void CycleController::Resume(int mode, int buttonNumber, const QString& caption,
                             const QString& event) {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    takenUp = false;
    s.CycleMode = static_cast<uint8_t>(mode);
    s.SampleTicks = 0;
    s.CycleSeconds = 0;
    f.Label[16]->setText("");
    f.Button[buttonNumber]->setText(caption);
    f.Button[5]->setText(Pause);
    runMode = mode;
    Journal(event);
    JournalLimits(mode);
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

// The first press on "Пауза" pauses the run and turns the caption to "Стоп"; a press on "Стоп"
// ends the run.
void CycleController::Button5Press(const QString& reason) {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    // Read before the disarm, so a pause that cancels a waiting automatic resume is still told to
    // the user.
    const bool waiting = glitch.Armed();
    glitch.Disarm();
    const QString because = reason.isEmpty() ? QString() : ": " + reason;
    if (f.Button[5]->text() == Pause) {
        const bool running = s.CycleMode != 0;
        PauseRun();
        // With no run going, the caption still reads "Пауза" only for an interrupted run, so the
        // journal says it will not continue.
        Journal(running ? "Пауза" + because
                        : "Пауза: прерванный " + LowerKind(runMode) + " не продолжится" +
                              (reason.isEmpty() ? QString() : " (" + reason + ")"));
        if (running && !reason.isEmpty())
            Tell(Kind(runMode) + " приостановлен", reason, Urgency::Critical);
        if (waiting) {
            const QString why = reason.isEmpty() ? QString("нажата «Пауза»") : reason;
            Tell(Kind(runMode) + " не продолжен", why, Urgency::Critical);
            ShowCut(LowerKind(runMode) + " не продолжен: " + why);
        }
        return;
    }
    // Read before the captions are reset: only a paused discharge ending here triggers the
    // discharge report.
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
            Tell("Цикл остановлен", reason, Urgency::Critical);
    }
    program.log.CloseCycleLog();
    AllowSleep();
    program.book.CycleEnded();
    if (dischargeEnds)
        program.report.DischargeEnded();  // its files go in the journal before it ends
    journal.End();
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

void CycleController::HaltCycle(const QString& message, Urgency urgency) {
    const bool running = program.state.CycleMode != 0;
    // Running or interrupted: Button5's pause path, as its caption says.
    const bool cut = program.form.Button[5]->text() == Pause;
    if (cut)
        PauseRun();
    // The mode is zeroed on both paths, so a halt always leaves the cycle stopped.
    program.state.CycleMode = 0;
    program.form.Label[16]->setText(message);
    if (!cut)
        return;  // a halt of a paused or stopped cycle only shows its message
    const bool waiting = glitch.Armed();
    glitch.Disarm();
    Journal("Остановлен: " + message);
    program.book.CycleEnded();
    // A running cycle tells of the halt; one only waiting to resume tells that it will not
    // continue.
    if (running)
        Tell(Kind(runMode) + " остановлен", message, urgency);
    else if (waiting)
        Tell(Kind(runMode) + " не продолжен", message, Urgency::Critical);
}

// Every edition but the earlier one keeps a journal and resumes after a glitch.
bool CycleController::Journaled() const {
    return program.options.edition != Edition::Earlier;
}

bool CycleController::ResumeAfterGlitch() const {
    QCheckBox* box = program.form.ResumeAfterGlitchBox;
    return box && box->isChecked();
}

void CycleController::BeginJournal(int mode) {
    const RuntimeState& s = program.state;
    // The run's mode and ECU are kept even without a journal, because StartButton's pack check and
    // an armed resume compare against them.
    runMode = mode;
    runModel = s.EcuModel;
    linkLost = false;
    if (!Journaled())
        return;
    journal.Begin(QString::fromStdString(s.LogFileName));
    Journal("Начат " + LowerKind(mode) + ", ECU " + LineHandler::ModelName(s.EcuModel));
    JournalLimits(mode);
    if (!program.log.Failure().isEmpty())
        LogWriteStateChanged(program.log.Failure());
}

// Nothing is noted while no journal is open; after each note the log's display shows whether the
// journal is still being written.
void CycleController::Journal(const QString& event) {
    if (!journal.Open())
        return;
    journal.Note(program.state.CapacityMah, event);
    program.log.ShowJournalState(journal.Failure());
}

void CycleController::JournalLimits(int mode) {
    const RuntimeState& s = program.state;
    if (!journal.Open())
        return;
    QStringList limits;
    // With this box checked, a discharge journals the single all-pairs voltage from field 30
    // instead of the pair and total minima.
    const bool dischargeAll = program.form.CheckBox[86]->isChecked();
    if (mode == 1) {
        if (dischargeAll)
            limits << "все пары до " + program.form.Edit[30]->text() + " В";
        else
            limits << "пара ≥ " + Figure(s.MinPairVoltage) + " В"
                   << "сумма ≥ " + Figure(s.MinTotalVoltage) + " В";
    }
    limits << "пара ≤ " + Figure(s.MaxPairVoltage) + " В"
           << "сумма ≤ " + Figure(s.MaxTotalVoltage) + " В"
           << "t ≤ " + Figure(s.MaxTemperature) + " °C"
           << LowerKind(mode) + " ≤ " +
                  QString::number(mode == 1 ? s.DischargeLimitMah : s.ChargeLimitMah) + " мАч";
    // The current minimum is journaled only at full duty, the level at which ScrollBar3Change
    // enables its fields.
    if (s.DutyLevel >= 9)
        limits << "ток ≥ " + Figure(mode == 1 ? s.MinDischargeCurrent : s.MinChargeCurrent) + " А";
    QStringList free;
    // Pairs whose stop is off are listed by number, for example "пары без остановки: 3 7".
    for (int pair = 1; pair <= s.PairCount && pair <= MaxPairs; ++pair) {
        if (!s.PairStopEnabled[pair])
            free << QString::number(pair);
    }
    if (!free.isEmpty())
        limits << "пары без остановки: " + free.join(' ');
    Journal("Пределы: " + limits.join(", ") + "; продолжение после обрыва связи " +
            (ResumeAfterGlitch() ? "включено" : "выключено"));
}

void CycleController::Tell(const QString& summary, const QString& body, Urgency urgency) {
    if (!notifier)
        return;
    notifier->Notify(summary, body, urgency);
    // Besides the desktop notice, the main window is flagged for attention.
    QApplication::alert(&program.form);
}

void CycleController::LinkLost() {
    // A loss is noted once; WatchComeback clears `linkLost` when the link is back.
    if (!journal.Open() || linkLost)
        return;
    linkLost = true;
    const int mode = program.state.CycleMode;
    // Stamped with the last line that came: the link was gone from then on.
    cutAt = program.measurement.LastLineTime();
    cutMah = program.state.CapacityMah;
    journal.Note(cutAt, cutMah,
                 mode != 0 ? "Связь потеряна, " + LowerKind(mode) + " прерван" : "Связь потеряна");
    program.log.ShowJournalState(journal.Failure());
}

void CycleController::LinkClosedTick() {
    TickGlitch();
    const int mode = program.state.CycleMode;
    if (mode == 0)
        return;
    // An automatic resume needs both the option box and a journaled edition.
    const bool resumes = ResumeAfterGlitch() && Journaled();
    if (resumes) {
        glitch.Arm(mode, runModel);
        slotWaitNoted = false;
        resumeAfter = "после восстановления связи";
        // The time shown is five minutes from now; the actual give-up comes from the glitch's own
        // expiry in TickGlitch.
        ShowCut(LowerKind(mode) + " продолжится сам, если она вернётся до " +
                QDateTime::currentDateTime().addSecs(5 * 60).toString("HH:mm:ss"));
    } else {
        Journal(Kind(mode) + " не продолжится: " + ResumeBox + " выключено");
        ShowCut(LowerKind(mode) + " не продолжен: " + ResumeBox + " выключено");
    }
    Tell(Kind(mode) + " прерван",
         resumes ? "Связь с анализатором потеряна; цикл продолжится сам, если она "
                   "вернётся в течение 5 минут"
                 : "Связь с анализатором потеряна",
         Urgency::Critical);
}

void CycleController::ModelChanged() {
    const RuntimeState& s = program.state;
    glitch.Disarm();
    QString model = LineHandler::ModelName(s.EcuModel);
    Journal("Подключён другой ECU: " + model + ", " + LowerKind(s.CycleMode) + " прерван");
    Tell(Kind(s.CycleMode) + " прерван", "Подключён другой ECU: " + model, Urgency::Critical);
}

void CycleController::LogWriteStateChanged(const QString& failure) {
    Journal(failure.isEmpty() ? QString("LOG-файл снова записывается")
                              : "LOG-файл не записывается: " + failure);
}

void CycleController::ChargeNotCounted(double seconds) {
    Journal("Ёмкость не учтена за " + QString::number(seconds, 'f', 1).replace('.', ',') +
            " с: строки измерений не приходили");
}

void CycleController::ReportNoted(const QString& note) {
    Journal("Отчёт: " + note);
}

void CycleController::ShowCut(const QString& what) {
    if (!Journaled())
        return;  // the earlier build leaves the line as it always did
    program.form.Label[16]->setText("Связь потеряна в " + cutAt.toString("HH:mm:ss") +
                                    " при Q=" + Mah(cutMah) + " мАч; " + what);
}

// At start, finds an unfinished cycle in the log folder, reopens its log and journal, and sets the
// buttons as after a pause. An automatic resume is armed only when the last line is recent, the
// option is on and the ECU named in the log header is recognised.
void CycleController::TakeUpUnfinishedCycle() {
    if (!Journaled())
        return;
    const std::optional<UnfinishedCycle> cycle = FindUnfinishedCycle(program.log.Folder());
    if (!cycle)
        return;
    TForm1& f = program.form;
    program.log.TakeUpCycleLog(*cycle);
    journal.Continue(cycle->log);
    takenUp = true;
    runMode = cycle->mode;
    runModel = 0;
    // The log's model word is compared with the header word of models 1 to 9; with no match
    // `runModel` stays 0, which no connected ECU matches, so neither the automatic resume nor the
    // resume button continues this cycle.
    for (int model = 1; model <= 9 && !cycle->modelWord.isEmpty(); ++model) {
        if (CycleLog::HeaderModelWord(model, program.options.edition) == cycle->modelWord)
            runModel = model;
    }
    cutAt = cycle->lastLine;
    cutMah = program.state.CapacityMah;
    f.Button[runMode == 1 ? 2 : 4]->setText(runMode == 1 ? ResumeDischarge : ResumeCharge);
    f.Button[5]->setText(Stop);
    const QString last = cycle->lastLine.toString("dd.MM.yyyy HH:mm:ss");
    // Recent means the last line is at most TakeUpWithinSeconds old.
    const bool recent = cycle->lastLine.secsTo(QDateTime::currentDateTime()) <= TakeUpWithinSeconds;
    const bool resumes = recent && ResumeAfterGlitch() && runModel != 0;
    Journal("Программа запущена снова: " + LowerKind(runMode) +
            " не завершён, последняя строка в " + last);
    if (resumes) {
        glitch.Arm(runMode, runModel);
        slotWaitNoted = false;
        resumeAfter = AfterRestart;
    }
    f.Label[16]->setText("Цикл не завершён: " + QFileInfo(cycle->log).fileName() +
                         ", Q=" + Mah(cutMah) + " мАч, последняя строка в " + last + "; " +
                         (resumes
                              ? LowerKind(runMode) + " продолжится сам с тем же ECU"
                              : "«" + f.Button[runMode == 1 ? 2 : 4]->text() + "» продолжит его"));
}

void CycleController::ProgramClosing() {
    if (!journal.Open())
        return;
    Journal("Программа закрыта во время цикла");
    journal.End();
}

// On expiry the reason depends on the link: back but the current is still not at rest, or not back
// at all.
void CycleController::TickGlitch() {
    glitch.Tick();
    if (glitch.Armed() && glitch.Expired()) {
        GiveUpResume(StartGuard() ? "ток не снизился до покоя за 5 минут"
                                  : "связь не восстановилась за 5 минут");
    }
}

// Checks are made in order each tick: the return of the link is journaled once, then an armed
// resume gives up for another ECU or a stop limit already met, waits while current flows, waits
// for its slot if too soon, and otherwise resumes.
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
    // Only lines that arrive now say what is connected: the values of a link that has
    // just gone silent stay until the watchdog closes the port.
    if (!program.measurement.ModelArriving(s.EcuModel))
        return;
    if (s.EcuModel != glitch.Model())
        return GiveUpResume("подключён ECU " + LineHandler::ModelName(s.EcuModel));
    if (auto limit = program.stops.LimitMetFor(glitch.Mode()))
        return GiveUpResume(*limit);
    // At 0.25 A the pack is not at rest; the check is made again next tick, until it is or the
    // glitch expires.
    if (s.PackCurrent >= RestCurrent)
        return;
    if (glitch.TooSoon())
        return NoteSlotWait();
    const int mode = glitch.Mode();
    glitch.Resumed();
    Resume(mode, mode == 1 ? 2 : 4, Kind(mode), Kind(mode) + " продолжен " + resumeAfter);
    Tell(Kind(mode) + " продолжен", resumeAfter == AfterRestart
                                        ? QString("После перезапуска программы")
                                        : QString("После восстановления связи с анализатором"));
}

// Noted once per arming; each arming site clears `slotWaitNoted`.
void CycleController::NoteSlotWait() {
    if (slotWaitNoted)
        return;
    slotWaitNoted = true;
    // Each tick to the slot counts as 200 ms: 150 ticks give a time 30 s from now.
    const QString at = QDateTime::currentDateTime()
                           .addMSecs(qint64(glitch.TicksToSlot()) * 200)
                           .toString("HH:mm:ss");
    Journal(Kind(glitch.Mode()) + " продолжится в " + at + ": не чаще раза в минуту");
    ShowCut(LowerKind(glitch.Mode()) + " продолжится в " + at + " (не чаще раза в минуту)");
}

void CycleController::GiveUpResume(const QString& reason) {
    // The mode is read before Disarm, which may clear it.
    const int mode = glitch.Mode();
    glitch.Disarm();
    Journal(Kind(mode) + " не продолжен: " + reason);
    Tell(Kind(mode) + " не продолжен", reason, Urgency::Critical);
    ShowCut(LowerKind(mode) + " не продолжен: " + reason);
}
