#include "web/DashboardService.h"

#include <QWebSocket>

DashboardService::DashboardService(const WebListener::Limits& limits,
                                   DashboardClient::Requests requests, QObject* parent)
    : QObject(parent), web(limits, this), requests(std::move(requests))
{
    connect(&web, &WebListener::webSocketConnected, this, &DashboardService::adopt);
}

void DashboardService::adopt(QWebSocket* socket)
{
    auto* client = new DashboardClient(socket, requests, this);
    clients.append(client);
    connect(client, &DashboardClient::chatMacroRequested, this,
            &DashboardService::chatMacroRequested);
    connect(client, &DashboardClient::keyRequested, this, &DashboardService::keyRequested);
    connect(client, &DashboardClient::closed, this, [this, client] {
        clients.removeOne(client);
        client->deleteLater();
        emit clientCountChanged(clients.size());
    });
    emit clientCountChanged(clients.size());
}

void DashboardService::closeClients()
{
    const QList<DashboardClient*> all = clients;
    clients.clear();
    for (DashboardClient* client : all)
        delete client; // its socket, a child, goes with it
    emit clientCountChanged(0);
}
