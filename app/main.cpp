#include "app/ProgramServices.h"
#include "app/SimulatorBroadcastFilter.h"
#include "app/Vantor.h"
#include "platform/FreeMemory.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Before any thread: what connections used goes back once they end.
    platform::boundFreeMemoryKept();
    QApplication app(argc, argv);
    ignoreSimulatorBroadcasts(app);
    // The services outlive the window, which is handed them.
    ProgramServices services;
    Vantor window(services);
    window.show();
    return app.exec();
}
