#pragma once

#include <functional>

class QObject;

// Runs save when the desktop session ends or the program is told to terminate (SIGTERM,
// SIGHUP), so that logging off does not lose what was done since the start; once save
// succeeds, the program ends. A failed save leaves the program running, as a failed
// close does.
void SaveOnSessionEnd(QObject *context, std::function<bool()> save);
