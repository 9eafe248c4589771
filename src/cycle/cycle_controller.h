#pragma once

class Program;

// Discharge, charge, pause and stop, and the mode command sent every 200 ms.
class CycleController {
  public:
    explicit CycleController(Program& program);
    void CycleTick();

  private:
    Program& program;
};
