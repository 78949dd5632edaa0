#include "web/WebListener.h"

#include "platform/Socket.h"
#include "server/ClientConnection.h"
#include "web/HttpReply.h"

#include <QTcpSocket>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

WebListener::WebListener(QObject* parent) : WebListener(Limits{}, parent) {}

WebListener::WebListener(const Limits& limits, QObject* parent)
    : QObject(parent), settings(limits), tcp(this),
      webSockets(QStringLiteral("Vantor"), QWebSocketServer::NonSecureMode, this),
      acceptor(tcp, QStringLiteral("(Web) - Not accepting connections for a moment: %1"),
               [this](qintptr descriptor) { adopt(descriptor); }),
      connections(limits.connections),
      pendingHeads(ConnectionLimits{limits.maxPendingHeads, limits.headsPerAddress})
{
    connect(&acceptor, &Acceptor::logLine, this, &WebListener::logLine);
    // Handshakes that never finish are cut as slow heads are.
    webSockets.setHandshakeTimeout(limits.http.headTimeoutMs);
    connect(&webSockets, &QWebSocketServer::newConnection, this, &WebListener::acceptWebSockets);
}

bool WebListener::listen(const QHostAddress& address, quint16 port)
{
    if (!tcp.listen(address, port))
        return false;
    acceptor.start();
    return true;
}

void WebListener::close()
{
    acceptor.stop();
    tcp.close();
}

bool WebListener::isListening() const
{
    return tcp.isListening();
}

quint16 WebListener::port() const
{
    return tcp.serverPort();
}

QString WebListener::errorString() const
{
    return tcp.errorString();
}

void WebListener::refuse(QTcpSocket* socket, const QString& why)
{
    emit logLine(QStringLiteral("(Web) - Connection from %1 refused: %2")
                     .arg(ConnectionCounter::normalised(socket->peerAddress()).toString(), why),
                 0);
    socket->setParent(this);
    socket->write(httpErrorReply(503));
    socket->disconnectFromHost();
    // The reply is a few hundred bytes; a peer that does not take them goes
    // all the same.
    QTimer::singleShot(settings.http.lingerMs, socket, &QTcpSocket::abort);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void WebListener::release(QTcpSocket* socket)
{
    const auto found = counted.find(socket);
    if (found == counted.end())
        return;
    connections.release(found.value());
    counted.erase(found);
    memoryReturn.connectionEnded();
}

void WebListener::adopt(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        platform::closeSocket(descriptor);
        delete socket;
        return;
    }
    {
        const QHostAddress peer = socket->peerAddress();
        switch (connections.admit(peer)) {
        case ConnectionCounter::Verdict::TooMany:
            refuse(socket, QStringLiteral("%1 connections at once").arg(connections.count()));
            return;
        case ConnectionCounter::Verdict::TooManyFromAddress:
            refuse(socket, QStringLiteral("%1 connections from that address at once")
                               .arg(connections.countFrom(peer)));
            return;
        case ConnectionCounter::Verdict::Admitted: break;
        }
        if (pendingHeads.admit(peer) != ConnectionCounter::Verdict::Admitted) {
            // Too many connections that have not said what they want yet.
            connections.release(peer);
            refuse(socket, QStringLiteral("too many request heads under way"));
            return;
        }
        // Counted for as long as the socket lives, also as a WebSocket.
        counted.insert(socket, peer);
        connect(socket, &QObject::destroyed, this, [this, socket] { release(socket); });
        auto* connection = new HttpConnection(socket, settings.http, this);
        connect(connection, &QObject::destroyed, this,
                [this, peer] { pendingHeads.release(peer); });
        connect(connection, &HttpConnection::upgradeRequested, this, [this](QTcpSocket* socket) {
            socket->setParent(this);
            // Pushed samples are small and go one after another: without
            // this a sample can wait for the browser's delayed ACK.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // A fixed system buffer, as for a TCP subscriber: one that grows
            // by itself would hold seconds of samples for a slow browser
            // behind the one waiting here.
            socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                                    ClientConnection::SubscriberSendBuffer);
            upgrading.append(socket);
            // A handshake that fails or times out leaves no QWebSocket.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (upgrading.removeOne(socket))
                    socket->deleteLater();
            });
            webSockets.handleConnection(socket);
        });
    }
}

void WebListener::acceptWebSockets()
{
    while (QWebSocket* socket = webSockets.nextPendingConnection()) {
        socket->setParent(this);
        for (QTcpSocket* tcpSocket : qAsConst(upgrading)) {
            if (tcpSocket->peerPort() == socket->peerPort() &&
                tcpSocket->peerAddress() == socket->peerAddress()) {
                upgrading.removeOne(tcpSocket);
                // Qt cuts this listener's connections to the socket's own
                // signals, so its end is taken from the QWebSocket's.
                const QPointer<QTcpSocket> underlying(tcpSocket);
                connect(socket, &QObject::destroyed, this, [this, underlying, tcpSocket] {
                    release(tcpSocket);
                    if (underlying)
                        underlying->deleteLater();
                });
                break;
            }
        }
        socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(settings.maxMessageBytes));
        socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(settings.maxMessageBytes));
        emit webSocketConnected(socket);
    }
}
