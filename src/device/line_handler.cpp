#include "device/line_handler.h"

#include "app/program.h"

LineHandler::LineHandler(Program& program) : program(program) {}

void LineHandler::HandleLine() {}
