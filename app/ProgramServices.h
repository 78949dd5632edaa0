#pragma once

#include "app/VantorServices.h"
#include "protocol/InputGate.h"
#include "protocol/RequestCore.h"

#include <QString>

#include <functional>
#include <memory>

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
    SimulatorInput& simulatorInput() { return *input; }

    // Where the services read the settings store, set by the window that
    // owns it; each is called in any thread. Cleared (both empty) before the
    // store goes: the documents folder is then empty, the input rule "local".
    struct Settings
    {
        std::function<QString()> documentsFolder;
        std::function<QString()> inputFrom;
    };
    void useSettings(Settings settings);

    // Who may send input, as every transport applies it.
    InputGate& inputGate() { return gate; }
    // What every transport's request cores are served from.
    RequestSources requestSources();

    // The browser dashboard, made afresh (an older one goes); it is owned
    // here until stopDashboard().
    WebDashboard& makeDashboard();
    void stopDashboard();

private:
    struct Owned;
    std::unique_ptr<Owned> owned;
    VantorServices world;
    Settings settings;
    InputGate gate;
    std::unique_ptr<SimulatorInput> input;
    std::unique_ptr<WebDashboard> dashboard;
    // The one reader of the simulator link; last, so it ends first (before
    // the link, and before anything its listeners reach).
    std::unique_ptr<TelemetryFeed> telemetryFeed;
};
