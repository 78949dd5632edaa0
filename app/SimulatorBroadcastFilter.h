#pragma once

class QCoreApplication;
class QObject;

// The simulator's command message goes to every top-level window, this
// program's own included. Installs on app what lets its windows ignore it
// without a word (on X11, Qt warns about every client message it does not
// know). The returned object, a child of app, holds the filter: deleting it
// takes the filter off again. It is null where nothing needs filtering.
QObject* ignoreSimulatorBroadcasts(QCoreApplication& app);
