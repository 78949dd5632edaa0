#pragma once

#include "guard/LogPump.h"
#include "web/DashboardWorker.h"
#include "web/WebListener.h"

#include <QObject>

#include <memory>
#include <vector>

class QTcpSocket;

// The dashboard's listener, in one thread (the one this object lives in),
// and its browsers, spread over a few worker threads of their own: each
// browser is served by one worker from its handshake to its end, and a
// worker wakes once per record for all of its browsers, so two hundred
// browsers' samples are built and sent by several cores at once.
class DashboardService : public QObject
{
    Q_OBJECT

public:
    // workers: the number of worker threads; 0 picks it for this machine.
    DashboardService(const WebListener::Limits& limits, const RequestSources& sources,
                     int workers = 0, QObject* parent = nullptr);
    ~DashboardService() override;

    WebListener& listener() { return web; }

    // Ends every browser's connection and waits until they are gone.
    void closeClients();
    // Tells the browsers that asked about input what the setting now says.
    // Invokable by name, so that another thread can queue it with nothing of
    // its own in the call.
    Q_INVOKABLE void inputSettingChanged();

    // Up to four, never more than the machine's cores.
    static int workersForThisMachine();

signals:
    void chatMacroRequested(int index);
    void keyRequested(int key);
    void simulatorCommandRequested(int kind, int arg1, int arg2);
    void logLine(const QString& text, int level);
    void clientCountChanged(int count);

private:
    void handOver(QTcpSocket* socket, const QHostAddress& peer);
    void moveWaiting();
    void countChanged(std::size_t worker, int count);

    WebListener web;
    // The browsers' and the listener's lines, in order and at a bounded rate.
    LogPump logPump;
    std::vector<std::unique_ptr<DashboardWorkerThread>> workers;
    // Per worker, this thread's view: the sockets handed to it and not yet
    // released, and its browsers as it last said.
    std::vector<int> handed;
    std::vector<int> counts;
    int total = 0;
    // Connections on their way to a worker, moved from this thread's event
    // loop (see handOver).
    struct WaitingMove
    {
        QTcpSocket* socket;
        QString peer;
        std::size_t worker;
    };
    QList<WaitingMove> waitingMove;
};
