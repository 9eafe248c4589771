#pragma once

#include <windows.h>

// Whether a window message says that the session ends now. Windows asks every program
// first (WM_QUERYENDSESSION), then sends WM_ENDSESSION with TRUE once all have agreed
// (a logoff, a shutdown, an installer's restart) and may end the process as soon as that
// message is answered; with FALSE a program refused and the session goes on. A process
// with a window gets no console event for a logoff or a shutdown, so this is its only
// word of it.
bool SessionEndsNow(UINT message, WPARAM wParam);
