/*
 * True only for WM_ENDSESSION whose wParam is nonzero.
 */
#include "platform/session/session_end_win.h"

bool SessionEndsNow(UINT message, WPARAM wParam) {
    return message == WM_ENDSESSION && wParam != FALSE;
}
