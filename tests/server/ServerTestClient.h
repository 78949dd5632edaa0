#pragma once

// A blocking test client for a server that lives in the test's own thread:
// every wait keeps the event loop turning, so the server can accept and
// relay while the client waits.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

class ServerTestClient
{
public:
    // from: the local address to connect from (bound first), or any.
    explicit ServerTestClient(quint16 port, const QHostAddress& from = QHostAddress())
    {
        if (!from.isNull())
            socket.bind(from, 0);
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
    }

    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // The next whole frame from the server, or empty after timeoutMs.
    QByteArray readFrame(int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (received.size() >= 8) {
                const int length = received.mid(1, 6).toInt();
                if (received.size() >= 8 + length) {
                    const QByteArray frame = received.left(8 + length);
                    received.remove(0, 8 + length);
                    return frame;
                }
            }
            if (clock.elapsed() > timeoutMs)
                return {};
            turn();
        }
    }

    // True once the server has closed the connection.
    bool waitForClosed(int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (socket.state() != QAbstractSocket::UnconnectedState) {
            if (clock.elapsed() > timeoutMs)
                return false;
            turn();
        }
        return true;
    }

    void close()
    {
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
    }

    QTcpSocket socket;

private:
    void turn()
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForReadyRead(5);
        received += socket.readAll();
    }

    QByteArray received;
};

// Lets queued signals and deferred deletions run for a while.
inline void turnEventLoop(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}
