#include "web/WebListener.h"

#include "platform/Socket.h"
#include "server/ClientConnection.h"
#include "web/HttpReply.h"

#include <QTcpSocket>
#include <QTimer>

WebListener::WebListener(QObject* parent) : WebListener(Limits{}, parent) {}

WebListener::WebListener(const Limits& limits, QObject* parent)
    : QObject(parent), settings(limits), tcp(this),
      acceptor(tcp, QStringLiteral("(Web) - Not accepting connections for a moment: %1"),
               [this](qintptr descriptor) { adopt(descriptor); }),
      connections(limits.connections),
      pendingHeads(ConnectionLimits{limits.maxPendingHeads, limits.headsPerAddress})
{
    connect(&acceptor, &Acceptor::logLine, this, &WebListener::logLine);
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

void WebListener::releaseWebSocket(const QHostAddress& peer)
{
    connections.release(peer);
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
            // Pushed samples are small and go one after another: without
            // this a sample can wait for the browser's delayed ACK.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // A fixed system buffer, as for a TCP subscriber: one that grows
            // by itself would hold seconds of samples for a slow browser
            // behind the one waiting here.
            socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                                    ClientConnection::SubscriberSendBuffer);
            // Its count goes with it: Qt's WebSocket side cuts every
            // connection to the socket's signals, its end included.
            const auto found = counted.find(socket);
            const QHostAddress peer = found != counted.end() ? found.value() : QHostAddress();
            if (found != counted.end())
                counted.erase(found);
            emit webSocketRequested(socket, peer);
        });
    }
}
