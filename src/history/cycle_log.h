#pragma once

class Program;

// Capacity accounting and the cycle log file.
class CycleLog {
  public:
    enum class Kind { Discharge, Charge };

    explicit CycleLog(Program& program);
    void OpenCycleLog(Kind kind);
    void CloseCycleLog();

  private:
    Program& program;
};
