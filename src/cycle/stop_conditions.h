#pragma once

class Program;

// The limits tested after every received line.
class StopConditions {
  public:
    explicit StopConditions(Program& program);
    // True while the cycle may go on (or nothing runs).
    bool CheckStopConditions();

  private:
    Program& program;
};
