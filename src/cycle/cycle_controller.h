#pragma once

#include <QString>
#include <memory>
#include <string>

#include "platform/power/sleep_inhibitor.h"

class Program;

// Discharge, charge, pause and stop, with the button captions as part of the state;
// the mode command sent every 200 ms with the fan and duty levels; and HaltCycle, by
// which stop conditions and device faults pause a running cycle.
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
    void HaltCycle(const QString& message);

    // Holds the computer awake while a discharge or charge runs and lets it sleep
    // otherwise: the device drops its load when the mode commands stop.
    void KeepAwakeWhileRunning();
    // Lets it sleep whatever the state: the port has closed or the program is ending.
    void AllowSleep();

    // The five-character mode command of the current state, e.g. "db3t9".
    std::string ModeCommand() const;

  private:
    bool StartGuard() const;
    // A start or resume of `mode` (1 discharge, 2 charge) with its button and the other.
    void StartButton(int mode, int buttonNumber, int otherNumber, const QString& caption,
                     const QString& resumeCaption);

    Program& program;
    std::unique_ptr<SleepInhibitor> sleepInhibitor = MakeSleepInhibitor();
};
