#pragma once

#include "web/HttpConnection.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QWebSocketServer>

class QWebSocket;

// The dashboard's port: HTTP for the page's files and, on the same port,
// the WebSocket. Everything it makes lives in the thread it lives in.
class WebListener : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        HttpConnection::Limits http;
        int maxPendingHeads = 256;       // connections still sending their head
        qint64 maxMessageBytes = 65536;  // a bigger WebSocket message ends the connection
    };

    explicit WebListener(QObject* parent = nullptr);
    WebListener(const Limits& limits, QObject* parent);

    bool listen(const QHostAddress& address, quint16 port);
    void close();
    bool isListening() const;
    quint16 port() const;
    QString errorString() const;

signals:
    // A WebSocket client, a child of this listener until the receiver
    // reparents it.
    void webSocketConnected(QWebSocket* socket);

private:
    void acceptConnections();
    void acceptWebSockets();

    Limits limits;
    QTcpServer tcp;
    QWebSocketServer webSockets;
    int pendingHeads = 0;
};
