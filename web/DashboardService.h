#pragma once

#include "web/DashboardClient.h"
#include "web/WebListener.h"

#include <QList>
#include <QObject>

class QWebSocket;

// The dashboard's listener and its browsers, in one thread (the one this
// object lives in).
class DashboardService : public QObject
{
    Q_OBJECT

public:
    DashboardService(const WebListener::Limits& limits, DashboardClient::Requests requests,
                     QObject* parent = nullptr);

    WebListener& listener() { return web; }
    int clientCount() const { return clients.size(); }
    const QList<DashboardClient*>& connectedClients() const { return clients; }

    // Ends every browser's connection.
    void closeClients();

signals:
    void chatMacroRequested(int id);
    void keyRequested(int key);
    void clientCountChanged(int count);

private:
    void adopt(QWebSocket* socket);

    WebListener web;
    DashboardClient::Requests requests;
    QList<DashboardClient*> clients;
};
