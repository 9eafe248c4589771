#pragma once

#include <algorithm>

// Whether a discharge or charge cut off by a lost link may go on by itself: only within
// five minutes of the cut, once per comeback, and at most once a minute, so a link that
// comes and goes every few seconds cannot set off a storm of resumes. Time is counted in
// supervisor ticks of 200 ms, which come whether the port is open or not.
class GlitchResume {
  public:
    static constexpr int TicksPerMinute = 300;
    static constexpr int WindowTicks = 5 * TicksPerMinute;

    // A running cycle of `mode` (1 discharge, 2 charge) on the ECU `model` was cut off.
    void Arm(int cutMode, int cutModel) {
        mode = cutMode;
        model = cutModel;
        ticksSinceCut = 0;
    }
    void Disarm() { mode = 0; }
    bool Armed() const { return mode != 0; }
    int Mode() const { return mode; }
    int Model() const { return model; }

    // Every supervisor tick.
    void Tick() {
        ticksSinceCut = std::min(ticksSinceCut + 1, WindowTicks + 1);
        ticksSinceResume = std::min(ticksSinceResume + 1, TicksPerMinute);
    }
    bool Expired() const { return ticksSinceCut > WindowTicks; }
    bool TooSoon() const { return ticksSinceResume < TicksPerMinute; }
    // Ticks until a resume may come, counted from the last one.
    int TicksToSlot() const { return TicksPerMinute - ticksSinceResume; }
    // Resumed: nothing more until the next cut, and no resume within the next minute.
    void Resumed() {
        mode = 0;
        ticksSinceResume = 0;
    }

  private:
    int mode = 0;
    int model = 0;
    int ticksSinceCut = 0;
    int ticksSinceResume = TicksPerMinute;
};
