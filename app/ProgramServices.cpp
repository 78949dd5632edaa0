/*
 * Builds the program's long-lived services and joins them: the telemetry feed is made on the
 * simulator link, the race service on the feed, and the MQTT bridge and the dashboard get both
 * through requestSources(). A service not handed in from outside is created here and kept in
 * Owned, while world points to whichever is in use. The destructor takes the services down in the
 * opposite order. The lambdas look up the callables in settings at each call, so the services can
 * run before useSettings().
 */
#include "app/ProgramServices.h"

#include "app/AppLog.h"
#include "app/NetworkInterfaceSource.h"
#include "app/UserPrompts.h"
#include "feed/TelemetryFeed.h"
#include "guard/LogPump.h"
#include "mqtt/MqttBridge.h"
#include "raceservice/RaceService.h"
#include "platform/Desktop.h"
#include "siminput/SimulatorInput.h"
#include "simlink/SimulatorLink.h"
#include "web/WebDashboard.h"

#include <QFile>
#include <QStandardPaths>

// Holds only the defaults created here; a member stays null when that service came from outside.
struct ProgramServices::Owned
{
    std::unique_ptr<SimulatorLink> simulatorLink;
    std::unique_ptr<platform::Desktop> desktop;
    std::unique_ptr<UserPrompts> prompts;
    std::unique_ptr<NetworkInterfaceSource> networkInterfaces;
};

ProgramServices::ProgramServices(const VantorServices& outside)
    : owned(std::make_unique<Owned>()), world(outside),
      gate([this] { return settings.inputFrom ? settings.inputFrom() : QString(); })
{
    if (!world.simulatorLink) {
        // On Linux the simulator's memory file lives in the user's runtime
        // folder; the Windows link opens the named mapping and ignores it.
        const QString runtimeDir =
            QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        owned->simulatorLink =
            std::make_unique<SimulatorLink>(QFile::encodeName(runtimeDir).toStdString());
        world.simulatorLink = owned->simulatorLink.get();
    }
    if (!world.desktop) {
        owned->desktop = platform::createDesktop();
        world.desktop = owned->desktop.get();
    }
    if (!world.prompts) {
        owned->prompts = std::make_unique<WidgetUserPrompts>();
        world.prompts = owned->prompts.get();
    }
    if (!world.networkInterfaces) {
        owned->networkInterfaces = std::make_unique<SystemNetworkInterfaces>();
        world.networkInterfaces = owned->networkInterfaces.get();
    }

    SimulatorLink* link = world.simulatorLink;
    telemetryFeed = std::make_unique<TelemetryFeed>(*link);
    telemetryFeed->start();
    // Lines from the race service's thread are queued under the pump's own
    // lock and leave in the GUI thread.
    raceLog = std::make_unique<LogPump>(
        LogPump::Options{20, 100, QStringLiteral("(Race) - %1 log lines left out")}, nullptr);
    // Lines that arrive before useSettings() has set a logLine callable are dropped.
    QObject::connect(raceLog.get(), &LogPump::line, raceLog.get(),
                     [this](const QString& text, int level) {
                         if (settings.logLine)
                             settings.logLine(text, level);
                     });
    // Needs raceLog to exist, since its callback posts there. It runs on default race settings
    // until useSettings() replaces them.
    raceService = std::make_unique<RaceService>(
        *telemetryFeed, race::RaceSettings{}, [this](const std::string& line) {
            raceLog->post(QString::fromStdString(line), 1);
        });
    raceService->start();
    // Broadcasts only post a message; they touch nothing the feed reads.
    input = std::make_unique<SimulatorInput>(
        *world.desktop, [link](int kind, int arg1, int arg2) { link->broadcast(kind, arg1, arg2); },
        [](const std::string& line) {
            qCDebug(vantorInput).noquote() << QString::fromStdString(line);
        });
    // Comes last because requestSources() hands out the feed and the race service, which must
    // exist by then.
    mqtt = std::make_unique<MqttBridge>(requestSources());
}

ProgramServices::~ProgramServices()
{
    // Its browsers' requests read the settings and the feed.
    dashboard.reset();
    mqtt.reset(); // says "offline" to its broker
    // Stops before the feed it was built on.
    raceService->stop();
    telemetryFeed->stop();
}

void ProgramServices::useSettings(Settings next)
{
    settings = std::move(next);
    // Race settings are passed on once, at this call; a later change to them needs another
    // useSettings().
    if (settings.race)
        raceService->setSettings(settings.race());
}

RequestSources ProgramServices::requestSources()
{
    RequestSources sources;
    sources.records = telemetryFeed.get();
    // The lambda holds this object, so the sources must not be used after it is gone.
    sources.documentsFolder = [this] {
        return settings.documentsFolder ? settings.documentsFolder() : QString();
    };
    sources.inputGate = &gate;
    sources.race = raceService.get();
    return sources;
}

WebDashboard& ProgramServices::makeDashboard(const WebListener::Limits& limits)
{
    // The old dashboard goes before the new one is built; assignment alone would let both exist
    // for a moment. The returned reference is valid until the next makeDashboard() or
    // stopDashboard().
    dashboard.reset();
    dashboard = std::make_unique<WebDashboard>(requestSources(), limits, nullptr);
    return *dashboard;
}

void ProgramServices::stopDashboard()
{
    dashboard.reset(); // ends its browsers' connections and its thread
}
