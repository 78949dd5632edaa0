#include "web/DashboardService.h"

#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <numeric>
#include <utility>

namespace {
constexpr int MaxWorkers = 8;

DashboardWorker::Limits workerLimits(const WebListener::Limits& limits)
{
    DashboardWorker::Limits out;
    out.client = {limits.maxUnsentBytes, limits.closeGraceMs, limits.clientNameLength};
    out.handshakeTimeoutMs = limits.http.headTimeoutMs;
    out.maxMessageBytes = limits.maxMessageBytes;
    return out;
}
} // namespace

int DashboardService::workersForThisMachine()
{
    return std::clamp(QThread::idealThreadCount(), 1, MaxWorkers);
}

DashboardService::DashboardService(const WebListener::Limits& limits, const RequestSources& sources,
                                   int workerCount, QObject* parent)
    : QObject(parent), web(limits, this),
      logPump(LogPump::Options{100, 1000, QStringLiteral("(Web) - %1 log lines left out")}, this)
{
    connect(&web, &WebListener::webSocketRequested, this, &DashboardService::handOver);
    connect(&web, &WebListener::logLine, &logPump, &LogPump::post);
    connect(&logPump, &LogPump::line, this, &DashboardService::logLine);
    const int count = workerCount > 0 ? workerCount : workersForThisMachine();
    for (int i = 0; i < count; ++i) {
        workers.push_back(
            std::make_unique<DashboardWorkerThread>(workerLimits(limits), sources, i + 1));
        DashboardWorker* worker = &workers.back()->worker();
        const std::size_t index = static_cast<std::size_t>(i);
        // Signals across threads, queued; the log takes lines from any thread.
        connect(worker, &DashboardWorker::chatMacroRequested, this,
                &DashboardService::chatMacroRequested);
        connect(worker, &DashboardWorker::keyRequested, this, &DashboardService::keyRequested);
        connect(worker, &DashboardWorker::simulatorCommandRequested, this,
                &DashboardService::simulatorCommandRequested);
        connect(worker, &DashboardWorker::logLine, &logPump, &LogPump::post, Qt::DirectConnection);
        connect(worker, &DashboardWorker::clientCountChanged, this,
                [this, index](int count) { countChanged(index, count); });
        connect(worker, &DashboardWorker::socketReleased, this, [this, index](const QString& peer) {
            --handed[index];
            web.releaseWebSocket(QHostAddress(peer));
        });
    }
    handed.assign(workers.size(), 0);
    counts.assign(workers.size(), 0);
}

DashboardService::~DashboardService()
{
    // Each worker's browsers end with it, in its own thread.
    workers.clear();
}

void DashboardService::handOver(QTcpSocket* socket, const QHostAddress& peer)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // To the worker with the fewest sockets.
    const std::size_t to =
        static_cast<std::size_t>(std::min_element(handed.begin(), handed.end()) - handed.begin());
    ++handed[to];
    // Moved once this thread is back in its event loop: the request comes
    // from inside the socket's own readyRead, after which Qt still works on
    // the socket (its read notifier) in this thread. Until then it is this
    // object's, so that a stop or the end finds it.
    socket->setParent(this);
    waitingMove.append({socket, peer.toString(), to});
    QMetaObject::invokeMethod(this, &DashboardService::moveWaiting, Qt::QueuedConnection);
}

void DashboardService::moveWaiting()
{
    const QList<WaitingMove> due = std::exchange(waitingMove, {});
    for (const WaitingMove& move : due) {
        DashboardWorkerThread& worker = *workers[move.worker];
        move.socket->setParent(nullptr);
        move.socket->moveToThread(&worker.thread());
        worker.worker().hand(move.socket, QHostAddress(move.peer));
    }
}

void DashboardService::countChanged(std::size_t worker, int count)
{
    counts[worker] = count;
    const int now = std::accumulate(counts.begin(), counts.end(), 0);
    if (now != total) {
        total = now;
        emit clientCountChanged(total);
    }
}

void DashboardService::inputSettingChanged()
{
    for (const std::unique_ptr<DashboardWorkerThread>& worker : workers) {
        DashboardWorker* target = &worker->worker();
        QMetaObject::invokeMethod(target, "inputSettingChanged", Qt::QueuedConnection);
    }
}

void DashboardService::closeClients()
{
    // Not handed over yet: they end here.
    for (const WaitingMove& move : std::exchange(waitingMove, {})) {
        delete move.socket;
        --handed[move.worker];
        web.releaseWebSocket(QHostAddress(move.peer));
    }
    for (const std::unique_ptr<DashboardWorkerThread>& worker : workers) {
        DashboardWorker* target = &worker->worker();
        worker->runAndWait([target] { target->closeClients(); });
    }
    // The workers' counts may still be on their way here.
    std::fill(counts.begin(), counts.end(), 0);
    if (total != 0) {
        total = 0;
        emit clientCountChanged(0);
    }
}
