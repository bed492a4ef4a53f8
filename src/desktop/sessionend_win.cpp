#include "sessionend_p.h"

// Windows ends a program's session through WM_QUERYENDSESSION, which Qt's session manager
// reports, and a write fails with an error, never a signal: nothing more to catch.
void SessionRoads::CatchTerminationSignals(Session &) {}
