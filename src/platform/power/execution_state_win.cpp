#include "platform/power/execution_state_win.h"

#include <windows.h>

bool ExecutionStateLock::Hold() {
    if (!held)
        held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    return held;
}

void ExecutionStateLock::Release() {
    if (held)
        SetThreadExecutionState(ES_CONTINUOUS);
    held = false;
}
