#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback connection whose accepted side is left as a bare descriptor,
// for a connection thread to take over; the peer is a QTcpSocket of the test.

namespace testsupport {

class DescriptorServer : public QTcpServer
{
public:
    qintptr descriptor = -1;

protected:
    void incomingConnection(qintptr socketDescriptor) override { descriptor = socketDescriptor; }
};

// Connects peer to listener (which must not be listening yet); the accepted
// descriptor, or -1 when the connection did not come within a few seconds.
inline qintptr acceptLoopback(DescriptorServer& listener, QTcpSocket& peer)
{
    if (!listener.listen(QHostAddress::LocalHost))
        return -1;
    peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    if (!peer.waitForConnected(5000))
        return -1;
    const QDeadlineTimer deadline(5000);
    while (listener.descriptor == -1 && !deadline.hasExpired())
        listener.waitForNewConnection(50);
    return listener.descriptor;
}

// The peer and the accepted descriptor of a fresh loopback connection.
struct LoopbackPeer
{
    DescriptorServer listener;
    QTcpSocket peer;
    const qintptr descriptor = acceptLoopback(listener, peer);
};

} // namespace testsupport
