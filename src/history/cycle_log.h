#pragma once

class Program;

// Capacity accounting and the cycle log file.
class CycleLog {
  public:
    explicit CycleLog(Program& program);
    void CloseCycleLog();

  private:
    Program& program;
};
