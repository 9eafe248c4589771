#include "history/cycle_log.h"

#include "app/program.h"

CycleLog::CycleLog(Program& program) : program(program) {}

void CycleLog::OpenCycleLog(Kind) {}

void CycleLog::CloseCycleLog() {
    program.state.LogFileHandle = 0;
}
