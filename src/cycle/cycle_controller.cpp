#include "cycle/cycle_controller.h"

#include "app/program.h"

CycleController::CycleController(Program& program) : program(program) {}

void CycleController::CycleTick() {}
