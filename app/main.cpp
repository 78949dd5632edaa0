#include "app/SimulatorBroadcastFilter.h"
#include "app/Vantor.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ignoreSimulatorBroadcasts(app);
    Vantor window;
    window.show();
    return app.exec();
}
