#pragma once

class Program;

// The handler run on every received line.
class LineHandler {
  public:
    explicit LineHandler(Program& program);
    void HandleLine();

  private:
    Program& program;
};
