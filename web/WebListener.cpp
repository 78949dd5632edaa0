#include "web/WebListener.h"

#include "server/ClientConnection.h"
#include "web/HttpReply.h"

#include <QTcpSocket>
#include <QWebSocket>

WebListener::WebListener(QObject* parent) : WebListener(Limits{}, parent) {}

WebListener::WebListener(const Limits& limits, QObject* parent)
    : QObject(parent), limits(limits), tcp(this),
      webSockets(QStringLiteral("Vantor"), QWebSocketServer::NonSecureMode, this)
{
    // Handshakes that never finish are cut as slow heads are.
    webSockets.setHandshakeTimeout(limits.http.headTimeoutMs);
    connect(&tcp, &QTcpServer::newConnection, this, &WebListener::acceptConnections);
    connect(&webSockets, &QWebSocketServer::newConnection, this, &WebListener::acceptWebSockets);
}

bool WebListener::listen(const QHostAddress& address, quint16 port)
{
    return tcp.listen(address, port);
}

void WebListener::close()
{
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

void WebListener::acceptConnections()
{
    while (QTcpSocket* socket = tcp.nextPendingConnection()) {
        if (pendingHeads >= limits.maxPendingHeads) {
            // Too many connections that have not said what they want yet.
            socket->write(httpErrorReply(503));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        ++pendingHeads;
        auto* connection = new HttpConnection(socket, limits.http, this);
        connect(connection, &QObject::destroyed, this, [this] { --pendingHeads; });
        connect(connection, &HttpConnection::upgradeRequested, this, [this](QTcpSocket* upgrading) {
            upgrading->setParent(this);
            // Pushed samples are small and go one after another: without
            // this a sample can wait for the browser's delayed ACK.
            upgrading->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // A fixed system buffer, as for a TCP subscriber: one that grows
            // by itself would hold seconds of samples for a slow browser
            // behind the one waiting here.
            upgrading->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                                       ClientConnection::SubscriberSendBuffer);
            webSockets.handleConnection(upgrading);
        });
    }
}

void WebListener::acceptWebSockets()
{
    while (QWebSocket* socket = webSockets.nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(limits.maxMessageBytes));
        socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(limits.maxMessageBytes));
        emit webSocketConnected(socket);
    }
}
