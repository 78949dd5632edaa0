#include "server/VantorServer.h"

#include "platform/Socket.h"
#include "protocol/InputGate.h"
#include "protocol/ServerLog.h"
#include "server/PortText.h"
#include "server/VantorServerThread.h"

VantorServer::VantorServer(RequestSources sources, QObject* parent)
    : QTcpServer(parent), sources(std::move(sources)),
      logPump(LogPump::Options{100, 1000, QStringLiteral("(Server) - %1 log lines left out")},
              this),
      acceptor(*this, QStringLiteral("(Server) - Not accepting connections for a moment: %1"),
               [this](qintptr descriptor) { incomingConnection(descriptor); })
{
    connect(&logPump, &LogPump::line, this, &VantorServer::sigDebugString);
    connect(&acceptor, &Acceptor::logLine, this, [this](const QString& text) { log(text); });
    connect(&memoryReturn, &MemoryReturn::returned, this, [](qint64 tookUs) {
        qCDebug(vantorServer) << "Free memory returned to the system in" << tookUs << "us";
    });
}

void VantorServer::log(const QString& text)
{
    logPump.post(text, 0);
}

VantorServer::~VantorServer()
{
    // The connection threads are children of this object and must not be
    // destroyed while they run.
    endConnections();
    const std::unique_lock<std::shared_mutex> everyRunEnded(connectionRuns);
    qDeleteAll(threads);
    threads.clear();
}

void VantorServer::setListenAddress(const QHostAddress& address)
{
    listenAddress = address;
}

void VantorServer::setReaderOptions(const FrameReader::Options& options)
{
    readerOptions = options;
}

void VantorServer::setConnectionLimits(const ConnectionLimits& limits)
{
    connections.setLimits(limits);
}

void VantorServer::setClientNameLength(int length)
{
    clientNameLength = length;
}

void VantorServer::start(quint16 port)
{
    // A broken input setting is reported when the server starts, not first
    // when a client happens to send input.
    if (sources.inputGate)
        sources.inputGate->policy(
            [this](const QString& line, int level) { logPump.post(line, level); });

    if (listen(listenAddress, port)) {
        acceptor.start();
        // Port 0 lets the system choose; the log shows the port in use.
        qCDebug(vantorServer) << "Listening to port " << serverPort() << "...";
        log(QStringLiteral("(Server) - Listening to port %1").arg(serverPort()));
    } else {
        qCDebug(vantorServer) << "Could not start server" << errorString();
        log(QStringLiteral("(Server) - Could not start server"));
    }
}

void VantorServer::start(const QString& portText)
{
    const std::optional<quint16> port = portFromText(portText);
    if (!port) {
        qCDebug(vantorServer) << "Could not start server: no port in" << portText;
        log(QStringLiteral("(Server) - Could not start server: \"%1\" is not a "
                           "port number from 1 to 65535")
                .arg(portText));
        return;
    }
    start(*port);
}

void VantorServer::stop()
{
    endConnections();
    if (!connectedThreads.isEmpty()) {
        connectedThreads.clear();
        emit sigClientCountChanged(0);
    }
}

void VantorServer::endConnections()
{
    // Ask all first, so that they wind down together, then wait for each.
    for (VantorServerThread* thread : qAsConst(threads))
        thread->requestStop();
    for (VantorServerThread* thread : qAsConst(threads))
        thread->wait();
}

bool VantorServer::clientConnected() const
{
    return !connectedThreads.isEmpty();
}

void VantorServer::OnDebugString(QString str, int level)
{
    logPump.post(str, level);
}

void VantorServer::OnClientDisconnected()
{
    forgetClient(qobject_cast<VantorServerThread*>(sender()));
}

void VantorServer::forgetClient(VantorServerThread* thread)
{
    if (connectedThreads.remove(thread))
        emit sigClientCountChanged(connectedThreads.size());
}

bool VantorServer::admit(qintptr socketDescriptor, QHostAddress* peer)
{
    *peer = QHostAddress(QString::fromStdString(platform::peerAddress(socketDescriptor)));
    const ConnectionCounter::Verdict verdict = connections.admit(*peer);
    if (verdict == ConnectionCounter::Verdict::Admitted)
        return true;
    // Closed at once, before a thread or a byte is spent on it.
    platform::closeSocket(socketDescriptor);
    const QString peerText = ConnectionCounter::normalised(*peer).toString();
    log(verdict == ConnectionCounter::Verdict::TooMany
            ? QStringLiteral("(Server) - Connection from %1 refused: %2 connections at once")
                  .arg(peerText)
                  .arg(connections.count())
            : QStringLiteral("(Server) - Connection from %1 refused: %2 connections from that "
                             "address at once")
                  .arg(peerText)
                  .arg(connections.countFrom(*peer)));
    return false;
}

void VantorServer::incomingConnection(qintptr socketDescriptor)
{
    QHostAddress peer;
    if (!admit(socketDescriptor, &peer))
        return;
    qCDebug(vantorServer) << socketDescriptor << " Connecting...";
    log(QStringLiteral("(Server) - Connecting... %1").arg(socketDescriptor));

    auto* thread = new VantorServerThread(sources, socketDescriptor, this);
    // The finished thread is forgotten and deleted in one step here, so no
    // reference to it outlives it.
    connect(thread, &QThread::finished, this, [this, thread] { connectionFinished(thread); });
    // Straight into the pump from the connection thread: no event per line.
    connect(
        thread, &VantorServerThread::sigDebugString, &logPump,
        [this](const QString& text, int level) { logPump.post(text, level); },
        Qt::DirectConnection);
    connect(thread, &VantorServerThread::sigDisconnected, this,
            &VantorServer::OnClientDisconnected);
    connect(thread, &VantorServerThread::sigButtonChatClicked, this,
            [this](int id) { emit sigButtonChatClicked(id); });
    connect(thread, &VantorServerThread::sigKeyboardKey, this,
            [this](int key) { emit sigKeyboardKey(key); });
    connect(thread, &VantorServerThread::sigSimulatorCommand, this,
            [this](int kind, int arg1, int arg2) { emit sigSimulatorCommand(kind, arg1, arg2); });
    thread->setReaderOptions(readerOptions);
    thread->setClientNameLength(clientNameLength);
    thread->setRunLock(&connectionRuns);

    threads.append(thread);
    connectedThreads.insert(thread);
    peers.insert(thread, peer);
    // Announced before the thread runs.
    emit sigClientCountChanged(connectedThreads.size());
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        // No thread could be made (the system's limit): the connection ends
        // here; its socket closes with the object.
        log(QStringLiteral("(Server) - Connection from %1 refused: no thread for it")
                .arg(ConnectionCounter::normalised(peer).toString()));
        platform::closeSocket(socketDescriptor);
        connectionFinished(thread);
    }
}

void VantorServer::connectionFinished(VantorServerThread* thread)
{
    // Also the end of a thread that could not take its socket over and so
    // never reported a disconnection.
    forgetClient(thread);
    connections.release(peers.take(thread));
    threads.removeOne(thread);
    thread->deleteLater();
    // The connection's buffers went with its thread's end.
    memoryReturn.connectionEnded();
}
