#include "web/DashboardService.h"

#include "feed/RecordSource.h"

#include <QWebSocket>

DashboardService::DashboardService(const WebListener::Limits& limits,
                                   const RequestSources& sources, QObject* parent)
    : QObject(parent), web(limits, this), sources(sources)
{
    connect(&web, &WebListener::webSocketConnected, this, &DashboardService::adopt);
    // Called in the feed's thread and the race service's: posts at most one
    // wake-up at a time, and none while no browser is subscribed.
    const auto wake = [this] {
        if (!anySubscribed.load(std::memory_order_relaxed) || wakePending.exchange(true))
            return;
        QMetaObject::invokeMethod(this, "pushLatest", Qt::QueuedConnection);
    };
    if (sources.race)
        raceListenerId = sources.race->addRaceListener(wake);
    if (sources.records)
        listenerId = sources.records->addListener(wake);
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
    auto* client = new DashboardClient(socket, sources, this);
    clients.append(client);
    connect(client, &DashboardClient::chatMacroRequested, this,
            &DashboardService::chatMacroRequested);
    connect(client, &DashboardClient::keyRequested, this, &DashboardService::keyRequested);
    connect(client, &DashboardClient::simulatorCommandRequested, this,
            &DashboardService::simulatorCommandRequested);
    connect(client, &DashboardClient::logLineRequested, this, &DashboardService::logLine);
    connect(client, &DashboardClient::subscriptionChanged, this,
            &DashboardService::refreshSubscribed);
    connect(client, &DashboardClient::closed, this, [this, client] {
        clients.removeOne(client);
        client->deleteLater();
        refreshSubscribed();
        emit clientCountChanged(clients.size());
    });
    emit clientCountChanged(clients.size());
}

void DashboardService::refreshSubscribed()
{
    bool any = false;
    for (const DashboardClient* client : qAsConst(clients))
        any = any || client->subscribed();
    anySubscribed = any;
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
    anySubscribed = false;
    for (DashboardClient* client : all)
        delete client; // its socket, a child, goes with it
    emit clientCountChanged(0);
}
