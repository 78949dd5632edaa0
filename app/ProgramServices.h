#pragma once

#include "app/VantorServices.h"
#include "protocol/InputGate.h"
#include "protocol/RequestCore.h"
#include "race/RaceModel.h"
#include "web/WebListener.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class LogPump;
class MqttBridge;
class RaceService;
class SimulatorInput;
class TelemetryFeed;
class WebDashboard;

// The program's services beyond the main window's own: the feed (the one
// reader of the simulator link), the input handlers and the input rule every
// transport applies, and the browser dashboard. Made in main, before the
// window, and handed to it; it outlives the window. Lives in the GUI thread.
//
// A new service (the race model, the MQTT bridge) is made and owned here
// too: it reads the feed's records and serves its requests through a
// RequestCore from requestSources(), so that the input rule and the
// documents folder are the same for every transport.
class ProgramServices
{
public:
    // With the given outside world; the ones left null are replaced by the
    // real ones, owned here.
    explicit ProgramServices(const VantorServices& outside = {});
    ~ProgramServices();

    ProgramServices(const ProgramServices&) = delete;
    ProgramServices& operator=(const ProgramServices&) = delete;

    const VantorServices& outside() const { return world; }

    TelemetryFeed& feed() { return *telemetryFeed; }
    RaceService& race() { return *raceService; }
    SimulatorInput& simulatorInput() { return *input; }

    // Where the services read the settings store, set by the window that
    // owns it; each is called in any thread. Cleared (both empty) before the
    // store goes: the documents folder is then empty, the input rule "local".
    struct Settings
    {
        std::function<QString()> documentsFolder;
        std::function<QString()> inputFrom;
        // Read once when given: the race model's fuel window and margin.
        std::function<race::RaceSettings()> race;
        // Where the services' log lines go (in the GUI thread).
        std::function<void(const QString& line, int level)> logLine;
    };
    void useSettings(Settings settings);

    // Who may send input, as every transport applies it.
    InputGate& inputGate() { return gate; }
    // What every transport's request cores are served from.
    RequestSources requestSources();

    // The browser dashboard, made afresh (an older one goes); it is owned
    // here until stopDashboard().
    WebDashboard& makeDashboard(const WebListener::Limits& limits = WebListener::Limits());
    void stopDashboard();

    // The MQTT bridge; started and stopped by the window's MQTT group.
    MqttBridge& mqttBridge() { return *mqtt; }

private:
    struct Owned;
    std::unique_ptr<Owned> owned;
    // The GUI thread's end of the race service's log lines; lines queued to
    // it are dropped once it is gone.
    std::unique_ptr<LogPump> raceLog;
    VantorServices world;
    Settings settings;
    InputGate gate;
    std::unique_ptr<SimulatorInput> input;
    std::unique_ptr<WebDashboard> dashboard;
    std::unique_ptr<MqttBridge> mqtt; // listens to the feed: ended before it
    // The one reader of the simulator link; last, so it ends first (before
    // the link, and before anything its listeners reach).
    std::unique_ptr<TelemetryFeed> telemetryFeed;
    // Fed by the feed's listener: after it, so that it is gone first.
    std::unique_ptr<RaceService> raceService;
};
