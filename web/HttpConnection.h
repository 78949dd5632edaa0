#pragma once

#include <QObject>
#include <QTimer>

class QTcpSocket;
struct HttpRequestHead;

// One accepted connection until its request head is in: a page file is
// answered and the connection closed; a WebSocket upgrade is handed on
// untouched (the head is only peeked at, so the WebSocket side reads it
// again). A head that is too long, too slow or malformed ends the
// connection with an error status.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int maxHeadBytes = 8192;
        int headTimeoutMs = 10000;
        int lingerMs = 30000; // for the reply to leave before the connection is cut
    };

    // Takes the socket over (it becomes this object's child).
    HttpConnection(QTcpSocket* socket, const Limits& limits, QObject* parent);

signals:
    // The socket asks for the WebSocket protocol and is now the receiver's
    // (no longer this object's child); this object deletes itself.
    void upgradeRequested(QTcpSocket* socket);

private:
    void readHead();
    void answer(const HttpRequestHead& head);
    void finish(const QByteArray& reply);
    bool originMatchesHost(const HttpRequestHead& head) const;

    QTcpSocket* socket;
    Limits limits;
    QTimer deadline;
    bool answered = false;
};
