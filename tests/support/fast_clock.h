#pragma once

#include <chrono>

// The program's clock, running `speed` times as fast as the real one from the moment the
// speed is set: the capacity then counts as fast as the simulator's pack moves.
struct FastClock {
    using Clock = std::chrono::steady_clock;
    double speed = 1;
    Clock::time_point lastReal = Clock::now();
    Clock::time_point shown = lastReal;
    Clock::time_point operator()() {
        Clock::time_point real = Clock::now();
        shown += std::chrono::duration_cast<Clock::duration>((real - lastReal) * speed);
        lastReal = real;
        return shown;
    }
};
