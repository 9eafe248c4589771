#include "cycle/stop_conditions.h"

#include "app/program.h"

StopConditions::StopConditions(Program& program) : program(program) {}

bool StopConditions::CheckStopConditions() {
    const RuntimeState& s = program.state;
    return s.PreviousEcuModel == s.EcuModel;
}
