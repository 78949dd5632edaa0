/*
 * Serves a group of browsers in one worker thread: sockets come in through hand(), are upgraded to
 * WebSockets and become DashboardClients, which are offered the latest record when a source
 * publishes. What crosses threads is the handed list under its mutex, the atomic flags, and calls
 * queued to this object's event loop; the rest belongs to the worker's thread. A socket moves from
 * handed to upgrading to a client, and socketReleased reports its end, from which the service
 * keeps its count per worker. DashboardWorkerThread owns the thread and destroys the worker in it.
 */
#include "web/DashboardWorker.h"

#include "feed/RecordSource.h"
#include "guard/ConnectionCounter.h"

#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

DashboardWorker::DashboardWorker(const Limits& limits, const RequestSources& sources)
    : limits(limits), sources(sources),
      handshakes(QStringLiteral("Vantor"), QWebSocketServer::NonSecureMode, this)
{
    // Handshakes that never finish are cut as slow heads are.
    handshakes.setHandshakeTimeout(limits.handshakeTimeoutMs);
    connect(&handshakes, &QWebSocketServer::newConnection, this,
            &DashboardWorker::acceptWebSockets);
    // What a browser's socket queues by itself (pongs) is seen here.
    unsentCheck.setInterval(250);
    connect(&unsentCheck, &QTimer::timeout, this, &DashboardWorker::checkUnsent);
    // Called in the feed's thread and the race service's: posts at most one
    // wake-up at a time, and none while no browser here is subscribed to
    // what the caller publishes.
    const auto wakeFor = [this](const std::atomic<bool>& wanted) {
        return [this, &wanted] {
            // The order matters: wakePending is set only when wanted is true. Set without a
            // wake-up being posted, it would stay set and block later ones, since only
            // pushLatest() clears it.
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

DashboardWorker::~DashboardWorker()
{
    // The listeners go first, because their callbacks hold this object and must not run while it
    // is torn down. closeClients() asserts the thread, so the worker has to be deleted in its own.
    if (sources.records)
        sources.records->removeListener(listenerId);
    if (sources.race)
        sources.race->removeRaceListener(raceListenerId);
    closeClients();
}

void DashboardWorker::checkThread() const
{
    Q_ASSERT(QThread::currentThread() == thread());
}

void DashboardWorker::hand(QTcpSocket* socket, const QHostAddress& peer)
{
    Q_ASSERT(socket->thread() == thread());
    {
        const std::lock_guard<std::mutex> lock(handedMutex);
        handed.push_back({socket, peer});
    }
    // By name: the queued call carries nothing across; the socket goes
    // through the list above, under a standard lock.
    QMetaObject::invokeMethod(this, "adoptHanded", Qt::QueuedConnection);
}

void DashboardWorker::adoptHanded()
{
    checkThread();
    std::vector<Handed> taken;
    {
        const std::lock_guard<std::mutex> lock(handedMutex);
        // Swapped out, so that the lock is not held during the handshakes. One call takes all
        // sockets waiting, and a later queued call may find none.
        taken.swap(handed);
    }
    for (const Handed& h : taken) {
        QTcpSocket* socket = h.socket;
        socket->setParent(this);
        upgrading.push_back(h);
        if (socket->state() != QAbstractSocket::ConnectedState) {
            // Gone on its way here, before its end could be seen.
            dropUpgrading(socket);
            continue;
        }
        // A handshake that fails or times out leaves no QWebSocket.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropUpgrading(socket); });
        handshakes.handleConnection(socket);
    }
}

void DashboardWorker::dropUpgrading(QTcpSocket* socket)
{
    const auto found = std::find_if(upgrading.begin(), upgrading.end(),
                                    [socket](const Handed& h) { return h.socket == socket; });
    // Not listed means already dropped or taken over by a QWebSocket; returning here keeps the
    // release from being signalled twice.
    if (found == upgrading.end())
        return;
    const QHostAddress peer = found->peer;
    upgrading.erase(found);
    // Deferred, since the caller may be this socket's own disconnected signal.
    socket->deleteLater();
    emit socketReleased(peer.toString());
}

void DashboardWorker::acceptWebSockets()
{
    checkThread();
    while (QWebSocket* socket = handshakes.nextPendingConnection()) {
        socket->setParent(this);
        // QWebSocket does not hand out the TCP socket beneath it, so the two are matched by remote
        // port and address.
        const auto found =
            std::find_if(upgrading.begin(), upgrading.end(), [socket](const Handed& h) {
                return h.socket->peerPort() == socket->peerPort() &&
                       h.socket->peerAddress() == socket->peerAddress();
            });
        QHostAddress peer = socket->peerAddress();
        if (found != upgrading.end()) {
            // The QWebSocket runs on the socket from now on and ends it; the
            // socket's count ends with the QWebSocket.
            disconnect(found->socket, nullptr, this, nullptr);
            // The address given to hand() is kept, because the service releases its count under
            // the address reported back.
            peer = found->peer;
            upgrading.erase(found);
            connect(socket, &QObject::destroyed, this,
                    [this, peer] { emit socketReleased(peer.toString()); });
        }
        socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(limits.maxMessageBytes));
        socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(limits.maxMessageBytes));
        adopt(socket, peer);
    }
}

void DashboardWorker::adopt(QWebSocket* socket, const QHostAddress& handedPeer)
{
    auto* client = new DashboardClient(socket, sources, limits.client, &bodies, this);
    clients.append(client);
    const QString peer = ConnectionCounter::normalised(handedPeer).toString();
    emit logLine(QStringLiteral("(Web) - Browser connected from %1").arg(peer), 0);
    connect(client, &DashboardClient::chatMacroRequested, this,
            &DashboardWorker::chatMacroRequested);
    connect(client, &DashboardClient::keyRequested, this, &DashboardWorker::keyRequested);
    connect(client, &DashboardClient::simulatorCommandRequested, this,
            &DashboardWorker::simulatorCommandRequested);
    connect(client, &DashboardClient::logLineRequested, this, &DashboardWorker::logLine);
    connect(client, &DashboardClient::subscriptionChanged, this,
            &DashboardWorker::refreshSubscribed);
    connect(client, &DashboardClient::closed, this, [this, client, peer] {
        // Removed first, so that refreshSubscribed() and the count leave this browser out; deleted
        // later, because its own signal is being handled.
        clients.removeOne(client);
        client->deleteLater();
        refreshSubscribed();
        emit logLine(QStringLiteral("(Web) - Browser disconnected from %1").arg(peer), 0);
        if (clients.isEmpty())
            unsentCheck.stop();
        emit clientCountChanged(clients.size());
    });
    unsentCheck.start();
    emit clientCountChanged(clients.size());
}

void DashboardWorker::checkUnsent()
{
    // A copy, since a client that is cut off may leave clients through its closed signal while the
    // loop runs.
    const QList<DashboardClient*> all = clients;
    for (DashboardClient* client : all)
        client->checkUnsent();
}

void DashboardWorker::refreshSubscribed()
{
    bool samples = false, races = false;
    for (const DashboardClient* client : qAsConst(clients)) {
        samples = samples || client->sampleSubscribed();
        races = races || client->raceSubscribed();
    }
    setSubscribed(samples, races);
}

// Each flag is stored even when its source is null, and before wantedChanged() is called, so a
// source that reads the flag then sees the new value.
void DashboardWorker::setSubscribed(bool samples, bool races)
{
    // The feed and the race service read every sample only while someone
    // wants them all: told of each change, so the first push is not late.
    if (anySubscribed.exchange(samples) != samples && sources.records)
        sources.records->wantedChanged();
    if (anyRaceSubscribed.exchange(races) != races && sources.race)
        sources.race->wantedChanged();
}

void DashboardWorker::pushLatest()
{
    checkThread();
    // Cleared before latest() is read: a record published from here on posts a new wake-up.
    // Cleared afterwards, one published in between could wait for the next publication.
    wakePending = false;
    // Records published during one pending wake-up collapse into the newest, which the shared
    // pointer keeps alive for the loop.
    const std::shared_ptr<const FeedRecord> record =
        sources.records ? sources.records->latest() : FeedRecord::initial();
    for (DashboardClient* client : qAsConst(clients)) {
        if (client->subscribed())
            client->push(*record);
    }
}

void DashboardWorker::inputSettingChanged()
{
    checkThread();
    for (DashboardClient* client : qAsConst(clients))
        client->inputSettingChanged();
}

void DashboardWorker::closeClients()
{
    checkThread();
    const QList<DashboardClient*> all = clients;
    clients.clear();
    setSubscribed(false, false);
    for (DashboardClient* client : all)
        delete client; // its socket, a child, goes with it
    // Taken out of upgrading first: if a socket reports its disconnection while being deleted,
    // dropUpgrading() finds nothing and the release is signalled once.
    std::vector<Handed> shaking = std::move(upgrading);
    upgrading.clear();
    {
        // Handed over and not adopted yet: they end too.
        const std::lock_guard<std::mutex> lock(handedMutex);
        shaking.insert(shaking.end(), handed.begin(), handed.end());
        handed.clear();
    }
    for (const Handed& h : shaking) {
        delete h.socket;
        emit socketReleased(h.peer.toString());
    }
    unsentCheck.stop();
    if (!all.isEmpty())
        emit clientCountChanged(0);
}

DashboardWorkerThread::DashboardWorkerThread(const DashboardWorker::Limits& limits,
                                             const RequestSources& sources, int index)
    : workerObject(new DashboardWorker(limits, sources))
{
    runner.setObjectName(QStringLiteral("web dashboard %1").arg(index));
    // Works only because the worker has no parent, as moveToThread() requires. tasks goes along so
    // that runAndWait() does its work in the runner.
    workerObject->moveToThread(&runner);
    tasks.moveToThread(&runner);
    runner.start();
}

DashboardWorkerThread::~DashboardWorkerThread()
{
    // The worker's sockets belong to the runner, so it is deleted there while the event loop still
    // runs; only then is the loop told to quit. The wait() is needed because destroying a running
    // QThread aborts the program.
    tasks.runAndWait([this] {
        delete workerObject;
        workerObject = nullptr;
    });
    runner.quit();
    runner.wait();
}
