#pragma once

#include <windows.h>

// Whether a window message says that devices came or went, so the ports present may have
// changed. Windows tells every top-level window of a device that arrived or was removed
// (a port among them) and of any change in the device tree, without being asked.
bool DevicesMayHaveChanged(UINT message, WPARAM wParam);
