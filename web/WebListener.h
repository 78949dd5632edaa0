#pragma once

#include "guard/Acceptor.h"
#include "guard/ConnectionCounter.h"
#include "guard/MemoryReturn.h"
#include "web/HttpConnection.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

// The dashboard's port: HTTP for the page's files and, on the same port,
// the WebSocket, whose connections it hands on once their head is in.
// Everything else it makes lives in the thread it lives in.
class WebListener : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        HttpConnection::Limits http;
        int maxPendingHeads = 256;       // connections still sending their head
        int headsPerAddress = 8;         // of those, from one address
        ConnectionLimits connections;    // every connection to the port, HTTP and WebSocket
        qint64 maxMessageBytes = 65536;  // a bigger WebSocket message ends the connection
        // More unsent bytes than this (answers, samples, pongs, frames'
        // headers) and a browser is cut off: it asks faster than it reads.
        qint64 maxUnsentBytes = 8 * 1024 * 1024;
        // A browser cut off gets this long for its close frame to leave
        // (behind what it did not read), then the connection is aborted.
        int closeGraceMs = 2000;
        int clientNameLength = NetLimits().clientNameLength; // characters of a name kept
    };

    explicit WebListener(QObject* parent = nullptr);
    WebListener(const Limits& limits, QObject* parent);

    bool listen(const QHostAddress& address, quint16 port);
    void close();
    bool isListening() const;
    quint16 port() const;
    QString errorString() const;
    const Limits& limits() const { return settings; }
    // A connection handed on by webSocketRequested() is gone.
    void releaseWebSocket(const QHostAddress& peer);

signals:
    // A connection whose head asks for the WebSocket (and passed the origin
    // rule), its head unread: the receiver takes it over at once (it has no
    // parent), answers the handshake and, once the socket is gone, calls
    // releaseWebSocket(peer): it counts against the limits until then.
    void webSocketRequested(QTcpSocket* socket, const QHostAddress& peer);
    void logLine(const QString& text, int level);

private:
    void adopt(qintptr descriptor);
    // Writes the refusal and lets the socket go once it is out.
    void refuse(QTcpSocket* socket, const QString& why);
    // Ends the count of an accepted socket, once (later calls do nothing).
    void release(QTcpSocket* socket);

    Limits settings;
    QTcpServer tcp;
    Acceptor acceptor; // takes the connections off the socket, see Acceptor
    ConnectionCounter connections; // every accepted socket until it or its QWebSocket goes
    QHash<QTcpSocket*, QHostAddress> counted; // those in connections, by socket
    ConnectionCounter pendingHeads; // connections until their head is in
    MemoryReturn memoryReturn{this}; // what ended connections used, back to the system
};
