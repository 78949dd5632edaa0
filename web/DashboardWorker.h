#pragma once

#include "protocol/PushBodyCache.h"
#include "protocol/RequestCore.h"
#include "web/DashboardClient.h"
#include "web/ThreadTask.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QWebSocketServer>

#include <atomic>
#include <mutex>
#include <vector>

class QTcpSocket;
class QWebSocket;

// A share of the dashboard's browsers, all in one thread (the worker's own):
// their WebSocket handshakes, their requests and their pushed samples. Each
// new record of the feed wakes the thread once; the frames of its browsers
// are built and sent there, the values rendered once per variable set.
class DashboardWorker : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        DashboardClient::Limits client;
        int handshakeTimeoutMs = 10000;
        qint64 maxMessageBytes = 65536; // a bigger WebSocket message ends the connection
    };

    DashboardWorker(const Limits& limits, const RequestSources& sources);
    ~DashboardWorker() override;

    // Any thread: a connection whose head asks for the WebSocket, already
    // moved to this worker's thread; the worker answers the handshake and
    // owns the socket from now on, until socketReleased(peer).
    void hand(QTcpSocket* socket, const QHostAddress& peer);

    // The worker's thread.
    void closeClients();
    Q_INVOKABLE void inputSettingChanged();

signals:
    void chatMacroRequested(int index);
    void keyRequested(int key);
    void simulatorCommandRequested(int kind, int arg1, int arg2);
    // Emitted in the worker's thread; connect it directly to a receiver
    // that takes lines from any thread.
    void logLine(const QString& text, int level);
    void clientCountChanged(int count);
    // A socket handed to this worker is gone (its handshake failed, or the
    // browser left); peer as it was handed, as text (signals across
    // threads carry Qt's own types).
    void socketReleased(const QString& peer);

private slots:
    void adoptHanded(); // queued by name from hand()
    void pushLatest();  // queued by name from the feed's and the race service's threads

private:
    void checkThread() const;
    struct Handed
    {
        QTcpSocket* socket;
        QHostAddress peer;
    };
    void acceptWebSockets();
    void adopt(QWebSocket* socket, const QHostAddress& handedPeer);
    // The socket in its handshake is gone: deleted, and its end told.
    void dropUpgrading(QTcpSocket* socket);
    void refreshSubscribed();
    void setSubscribed(bool samples, bool races);
    void checkUnsent();

    const Limits limits;
    const RequestSources sources;
    QWebSocketServer handshakes;
    QTimer unsentCheck{this}; // a child, so that it moves with this object
    PushBodyCache bodies;     // shared by this thread's browsers
    // Handed over from another thread and not adopted yet.
    std::mutex handedMutex;
    std::vector<Handed> handed;
    // Sockets in their handshake; a QWebSocket takes its socket over.
    std::vector<Handed> upgrading;
    QList<DashboardClient*> clients;
    int listenerId = 0;
    int raceListenerId = 0;
    std::atomic<bool> wakePending{false};
    std::atomic<bool> anySubscribed{false};     // to samples
    std::atomic<bool> anyRaceSubscribed{false}; // to race records
};

// A worker and the thread it runs in, from its start to its end.
class DashboardWorkerThread
{
public:
    DashboardWorkerThread(const DashboardWorker::Limits& limits, const RequestSources& sources,
                          int index);
    ~DashboardWorkerThread(); // deletes the worker in its thread, then ends the thread

    DashboardWorker& worker() { return *workerObject; }
    QThread& thread() { return runner; }
    // Runs task in the worker's thread and waits for it.
    void runAndWait(std::function<void()> task) { tasks.runAndWait(std::move(task)); }

private:
    QThread runner;
    ThreadTask tasks;              // lives in the thread
    DashboardWorker* workerObject; // lives in the thread, deleted there
};
