#include "app/SimulatorBroadcastFilter.h"

// A Windows window passes a registered message it does not know to its
// default procedure, which drops it quietly.
QObject* ignoreSimulatorBroadcasts(QCoreApplication&)
{
    return nullptr;
}
