#include "web/DashboardService.h"

#include "feed/RecordSource.h"
#include "guard/ConnectionCounter.h"

#include <QWebSocket>

DashboardService::DashboardService(const WebListener::Limits& limits,
                                   const RequestSources& sources, QObject* parent)
    : QObject(parent), web(limits, this), sources(sources),
      clientLimits{limits.maxUnsentBytes, limits.closeGraceMs, limits.clientNameLength},
      logPump(LogPump::Options{100, 1000, QStringLiteral("(Web) - %1 log lines left out")}, this)
{
    connect(&web, &WebListener::webSocketConnected, this, &DashboardService::adopt);
    connect(&web, &WebListener::logLine, &logPump, &LogPump::post);
    connect(&logPump, &LogPump::line, this, &DashboardService::logLine);
    // What a browser's socket queues by itself (pongs) is seen here.
    unsentCheck.setInterval(250);
    connect(&unsentCheck, &QTimer::timeout, this, &DashboardService::checkUnsent);
    // Called in the feed's thread and the race service's: posts at most one
    // wake-up at a time, and none while no browser is subscribed to what the
    // caller publishes.
    const auto wakeFor = [this](const std::atomic<bool>& wanted) {
        return [this, &wanted] {
            if (!wanted.load(std::memory_order_relaxed) || wakePending.exchange(true))
                return;
            QMetaObject::invokeMethod(this, "pushLatest", Qt::QueuedConnection);
        };
    };
    if (sources.race)
        raceListenerId =
            sources.race->addRaceListenerWhile(wakeFor(anyRaceSubscribed), anyRaceSubscribed);
    if (sources.records)
        listenerId = sources.records->addListenerWhile(wakeFor(anySubscribed), anySubscribed);
}

DashboardService::~DashboardService()
{
    if (sources.records)
        sources.records->removeListener(listenerId);
    if (sources.race)
        sources.race->removeRaceListener(raceListenerId);
}

void DashboardService::adopt(QWebSocket* socket)
{
    auto* client = new DashboardClient(socket, sources, clientLimits, this);
    clients.append(client);
    const QString peer = ConnectionCounter::normalised(socket->peerAddress()).toString();
    logPump.post(QStringLiteral("(Web) - Browser connected from %1").arg(peer), 0);
    connect(client, &DashboardClient::chatMacroRequested, this,
            &DashboardService::chatMacroRequested);
    connect(client, &DashboardClient::keyRequested, this, &DashboardService::keyRequested);
    connect(client, &DashboardClient::simulatorCommandRequested, this,
            &DashboardService::simulatorCommandRequested);
    connect(client, &DashboardClient::logLineRequested, &logPump, &LogPump::post);
    connect(client, &DashboardClient::subscriptionChanged, this,
            &DashboardService::refreshSubscribed);
    connect(client, &DashboardClient::closed, this, [this, client, peer] {
        clients.removeOne(client);
        client->deleteLater();
        refreshSubscribed();
        logPump.post(QStringLiteral("(Web) - Browser disconnected from %1").arg(peer), 0);
        if (clients.isEmpty())
            unsentCheck.stop();
        emit clientCountChanged(clients.size());
    });
    unsentCheck.start();
    emit clientCountChanged(clients.size());
}

void DashboardService::checkUnsent()
{
    const QList<DashboardClient*> all = clients;
    for (DashboardClient* client : all)
        client->checkUnsent();
}

void DashboardService::refreshSubscribed()
{
    bool samples = false, races = false;
    for (const DashboardClient* client : qAsConst(clients)) {
        samples = samples || client->sampleSubscribed();
        races = races || client->raceSubscribed();
    }
    setSubscribed(samples, races);
}

void DashboardService::setSubscribed(bool samples, bool races)
{
    // The feed and the race service read every sample only while someone
    // wants them all: told of each change, so the first push is not late.
    if (anySubscribed.exchange(samples) != samples && sources.records)
        sources.records->wantedChanged();
    if (anyRaceSubscribed.exchange(races) != races && sources.race)
        sources.race->wantedChanged();
}

void DashboardService::pushLatest()
{
    wakePending = false;
    const std::shared_ptr<const FeedRecord> record =
        sources.records ? sources.records->latest() : FeedRecord::initial();
    for (DashboardClient* client : qAsConst(clients)) {
        if (client->subscribed())
            client->push(*record);
    }
}

void DashboardService::inputSettingChanged()
{
    for (DashboardClient* client : qAsConst(clients))
        client->inputSettingChanged();
}

void DashboardService::closeClients()
{
    const QList<DashboardClient*> all = clients;
    clients.clear();
    setSubscribed(false, false);
    for (DashboardClient* client : all)
        delete client; // its socket, a child, goes with it
    unsentCheck.stop();
    emit clientCountChanged(0);
}
