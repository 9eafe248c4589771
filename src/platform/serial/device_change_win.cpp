/*
 * Only arrivals, completed removals and device-tree changes of WM_DEVICECHANGE count; everything
 * else answers false.
 */
#include "platform/serial/device_change_win.h"

#include <dbt.h>

bool DevicesMayHaveChanged(UINT message, WPARAM wParam) {
    if (message != WM_DEVICECHANGE)
        return false;
    return wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE ||
           wParam == DBT_DEVNODES_CHANGED;
}
