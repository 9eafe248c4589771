#pragma once

#include <QString>
#include <memory>
#include <string>

#include "cycle/cycle_journal.h"
#include "cycle/glitch_resume.h"
#include "cycle/unfinished_cycle.h"
#include "platform/notify/desktop_notifier.h"
#include "platform/power/sleep_inhibitor.h"

class Program;

// Discharge, charge, pause and stop, with the button captions as part of the state;
// the mode command sent every 200 ms with the fan and duty levels; and HaltCycle, by
// which stop conditions and device faults pause a running cycle. Beside it, in this
// edition: the cycle's journal of events, the desktop notification of what happened
// while nobody watched, and the opt-in resume of a cycle cut off by a link glitch.
class CycleController {
  public:
    explicit CycleController(Program& program);
    ~CycleController();

    void CycleTick();
    void UpdateFanSpeed();
    void ScrollBar1Change();
    void ScrollBar3Change();
    void Button2Click();
    void Button4Click();
    void Button5Click();
    using Urgency = DesktopNotifier::Urgency;
    // A fault halts with a critical notification; the stop check's limits with a normal one.
    void HaltCycle(const QString& message, Urgency urgency = Urgency::Critical);
    // Button5's action performed by the program itself, for `reason`.
    void Button5Action(const QString& reason);

    // Holds the computer awake while a discharge or charge runs and lets it sleep
    // otherwise: the device drops its load when the mode commands stop.
    void KeepAwakeWhileRunning();
    // Lets it sleep whatever the state: the port has closed or the program is ending.
    void AllowSleep();

    // The five-character mode command of the current state, e.g. "db3t9".
    std::string ModeCommand() const;

    // Told by the link: the port has closed; and each tick of the supervisor while it is
    // closed, which interrupts a running cycle.
    void LinkLost();
    void LinkClosedTick();
    // Told by the stop check: another ECU model was identified under the running cycle.
    void ModelChanged();
    // Told by the log: its lines cannot be written (`failure`), or can again (empty).
    void LogWriteStateChanged(const QString& failure);
    // Told by the sampling tick: a running cycle went `seconds` without a measurement
    // line, and their charge was not counted.
    void ChargeNotCounted(double seconds);
    // Told by the report at the end of a discharge: the files written, or why none.
    void ReportNoted(const QString& note);
    // The program closes: the journal says so if a cycle was still open.
    void ProgramClosing();
    // At start: the last cycle, if its journal has no end (a power cut, a crash), stands
    // interrupted in its own log, to go on with «Продолжить» or, with the resume box on
    // and its last line at most 15 minutes old, by itself as after a glitch.
    void TakeUpUnfinishedCycle();
    static constexpr int TakeUpWithinSeconds = 15 * 60;

    // Settings page: «Продолжать цикл после обрыва связи», kept between runs.
    bool ResumeAfterGlitch() const;
    static constexpr const char* ResumeAfterGlitchKey = "cycle/resumeAfterLinkLoss";

  private:
    bool StartGuard() const;
    // A start or resume of `mode` (1 discharge, 2 charge) with its button and the other.
    void StartButton(int mode, int buttonNumber, int otherNumber, const QString& caption,
                     const QString& resumeCaption);
    // The cycle of `mode` goes on in its own log, the journal saying `event`;
    // `buttonNumber` reads `caption` again.
    void Resume(int mode, int buttonNumber, const QString& caption, const QString& event);
    // Button5: a pause while a cycle runs or is interrupted, the end of the run otherwise.
    // `reason` is empty when the user pressed it.
    void Button5Press(const QString& reason);
    // Button5's pause path: the cycle waits with its log open.
    void PauseRun();

    // The journal, notifications and resume after a glitch belong to this edition only.
    bool Journaled() const;
    void BeginJournal(int mode);
    void Journal(const QString& event);
    // The stop limits in force for the cycle of `mode` and whether it resumes by itself.
    void JournalLimits(int mode);
    // A notification, and the taskbar entry asks for attention.
    void Tell(const QString& summary, const QString& body, Urgency urgency = Urgency::Normal);
    // The reason line says why the cycle cut off by the link stands, until the next start.
    void ShowCut(const QString& what);
    // A resume waits for its minute: the journal says until when, once per cut.
    void NoteSlotWait();
    // Every supervisor tick: the time of a resume after a glitch runs out.
    void TickGlitch();
    // Every tick with the port open: the link back in the journal, and a resume after a
    // glitch when its time has come.
    void WatchComeback();
    void GiveUpResume(const QString& reason);

    Program& program;
    std::unique_ptr<SleepInhibitor> sleepInhibitor = MakeSleepInhibitor();
    std::unique_ptr<DesktopNotifier> notifier;
    CycleJournal journal;
    GlitchResume glitch;
    // The mode of the last cycle that ran (1 or 2), and the ECU model it started on.
    int runMode = 0;
    int runModel = 0;
    // The journal says the link was lost and not yet that it came back.
    bool linkLost = false;
    // When the last line came before the link was lost, and the capacity then.
    QDateTime cutAt;
    float cutMah = 0;
    bool slotWaitNoted = false;
    // What a resume by itself follows: the link back, or the program started again.
    QString resumeAfter;
    // The cycle was taken up at start: only its own ECU model continues it.
    bool takenUp = false;
};
