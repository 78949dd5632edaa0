#include "server/VantorServer.h"

#include "protocol/InputGate.h"
#include "protocol/ServerLog.h"
#include "server/PortText.h"
#include "server/VantorServerThread.h"

VantorServer::VantorServer(RequestSources sources, QObject* parent)
    : QTcpServer(parent), sources(std::move(sources))
{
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

void VantorServer::start(quint16 port)
{
    // A broken input setting is reported when the server starts, not first
    // when a client happens to send input.
    if (sources.inputGate)
        sources.inputGate->policy(
            [this](const QString& line, int level) { emit sigDebugString(line, level); });

    if (listen(listenAddress, port)) {
        // Port 0 lets the system choose; the log shows the port in use.
        qCDebug(vantorServer) << "Listening to port " << serverPort() << "...";
        emit sigDebugString(QStringLiteral("(Server) - Listening to port %1").arg(serverPort()), 0);
    } else {
        qCDebug(vantorServer) << "Could not start server" << errorString();
        emit sigDebugString(QStringLiteral("(Server) - Could not start server"), 0);
    }
}

void VantorServer::start(const QString& portText)
{
    const std::optional<quint16> port = portFromText(portText);
    if (!port) {
        qCDebug(vantorServer) << "Could not start server: no port in" << portText;
        emit sigDebugString(QStringLiteral("(Server) - Could not start server: \"%1\" is not a "
                                           "port number from 1 to 65535")
                                .arg(portText),
                            0);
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
    emit sigDebugString(str, level);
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

void VantorServer::incomingConnection(qintptr socketDescriptor)
{
    qCDebug(vantorServer) << socketDescriptor << " Connecting...";
    emit sigDebugString(QStringLiteral("(Server) - Connecting... %1").arg(socketDescriptor), 0);

    auto* thread = new VantorServerThread(sources, socketDescriptor, this);
    // The finished thread is forgotten and deleted in one step here, so no
    // reference to it outlives it.
    connect(thread, &QThread::finished, this, [this, thread] { connectionFinished(thread); });
    connect(thread, &VantorServerThread::sigDebugString, this, &VantorServer::OnDebugString);
    connect(thread, &VantorServerThread::sigDisconnected, this,
            &VantorServer::OnClientDisconnected);
    connect(thread, &VantorServerThread::sigButtonChatClicked, this,
            [this](int id) { emit sigButtonChatClicked(id); });
    connect(thread, &VantorServerThread::sigKeyboardKey, this,
            [this](int key) { emit sigKeyboardKey(key); });
    connect(thread, &VantorServerThread::sigSimulatorCommand, this,
            [this](int kind, int arg1, int arg2) { emit sigSimulatorCommand(kind, arg1, arg2); });
    thread->setReaderOptions(readerOptions);
    thread->setRunLock(&connectionRuns);

    threads.append(thread);
    connectedThreads.insert(thread);
    // Announced before the thread runs.
    emit sigClientCountChanged(connectedThreads.size());
    thread->start();
}

void VantorServer::connectionFinished(VantorServerThread* thread)
{
    // Also the end of a thread that could not take its socket over and so
    // never reported a disconnection.
    forgetClient(thread);
    threads.removeOne(thread);
    thread->deleteLater();
}
