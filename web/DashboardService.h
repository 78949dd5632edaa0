#pragma once

#include "guard/LogPump.h"
#include "web/DashboardClient.h"
#include "web/WebListener.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <atomic>

class QWebSocket;

// The dashboard's listener and its browsers, in one thread (the one this
// object lives in). Each new record of the feed wakes it once; the
// subscribers' frames are built and sent here.
class DashboardService : public QObject
{
    Q_OBJECT

public:
    DashboardService(const WebListener::Limits& limits, const RequestSources& sources,
                     QObject* parent = nullptr);
    ~DashboardService() override;

    WebListener& listener() { return web; }
    int clientCount() const { return clients.size(); }

    // Ends every browser's connection.
    void closeClients();
    // Tells the browsers that asked about input what the setting now says.
    void inputSettingChanged();

signals:
    void chatMacroRequested(int index);
    void keyRequested(int key);
    void simulatorCommandRequested(int kind, int arg1, int arg2);
    void logLine(const QString& text, int level);
    void clientCountChanged(int count);

private slots:
    void pushLatest(); // queued by name from the feed's and the race service's threads

private:
    void adopt(QWebSocket* socket);
    void refreshSubscribed();
    void setSubscribed(bool samples, bool races);
    void checkUnsent();

    WebListener web;
    RequestSources sources;
    DashboardClient::Limits clientLimits;
    // The browsers' and the listener's lines, in order and at a bounded rate.
    LogPump logPump;
    QTimer unsentCheck{this}; // a child, so that it moves with this object
    QList<DashboardClient*> clients;
    int listenerId = 0;
    int raceListenerId = 0;
    std::atomic<bool> wakePending{false};
    std::atomic<bool> anySubscribed{false};     // to samples
    std::atomic<bool> anyRaceSubscribed{false}; // to race records
};
