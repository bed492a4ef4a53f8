#pragma once

// What the two halves of the session's end share (sessionend_unix.cpp, sessionend_win.cpp).

#include "document.h"

#include <QObject>

#include <functional>
#include <memory>

namespace SessionRoads {

// One SessionEnd's hold on the program: the save it runs and what its connections hang on.
struct Session {
    std::function<bool(AfterSave)> save;
    // false once the windows that save works on are going
    bool armed = true;
    // what the session's connections hang on, so that they go with it
    QObject receiver;
    // the system's own watch for termination signals, where it has one
    std::unique_ptr<QObject> signalWatch;
};

// Writes the list, errors on standard error, and ends the event loop and every box's.
void EndOnRequest();

// Each system's half: ends the program through EndOnRequest on a termination signal, and
// keeps a failed write (SIGPIPE, SIGXFSZ) from ending it, where the system has signals.
void CatchTerminationSignals(Session &session);

} // namespace SessionRoads
