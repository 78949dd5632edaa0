#include "bench/soak/SoakTarget.h"

#include "app/AppSettings.h"
#include "feed/SimSnapshot.h"
#include "server/VantorServer.h"
#include "tests/support/ServerSources.h"

#include <QHostAddress>
#include <QObject>

namespace {

// Vantor's server class, driven the way the main window's start/stop button
// drives it: a new server for each start, stop() and deleteLater() for each
// stop. It listens on loopback only.
class VantorServerTarget : public SoakTarget
{
public:
    explicit VantorServerTarget(const std::string& settingsFile)
        : settings(QString::fromStdString(settingsFile), &owner)
    {
    }
    ~VantorServerTarget() override { stop(); }

    const char* name() const override { return "Vantor's server (VantorServer)"; }

    bool start(std::uint16_t port, std::string* error) override
    {
        stop();
        server = new VantorServer(sources.sources(), &owner);
        server->setConnectionLimits(settings.netLimits().tcp); // as the program does
        server->setListenAddress(QHostAddress::LocalHost);
        server->start(port);
        if (!server->isListening()) {
            if (error)
                *error = server->errorString().toStdString();
            stop();
            return false;
        }
        return true;
    }

    void stop() override
    {
        if (!server)
            return;
        server->stop();
        server->deleteLater();
        server = nullptr;
    }

    // Like the feed: while a client is connected, publish a record whose
    // values move, so JSON replies are built while records are replaced.
    void sampleTick(int tick) override
    {
        if (!server || !server->clientConnected())
            return;
        values.SessionTime = tick * 0.1;
        values.SessionNum = tick % 3;
        values.FuelLevel = 50.0f - float(tick % 500) * 0.1f;
        values.RaceLaps = tick / 600;
        values.WeekendInfo.TrackName =
            tick % 2 ? QStringLiteral("Soak Ring") : QStringLiteral("Soak Ring GP");
        sources.snapshots.publish(values);
    }

private:
    QObject owner;
    AppSettings settings;
    testsupport::StoreSources sources{settings};
    VantorServer* server = nullptr; // a child of owner; deleted later after a stop
    SimSnapshot values;
};

} // namespace

std::unique_ptr<SoakTarget> makeInProcessTarget(const std::string& settingsFile)
{
    return std::make_unique<VantorServerTarget>(settingsFile);
}
