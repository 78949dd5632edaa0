#pragma once

#include <QByteArray>
#include <QtGlobal>

class QTcpSocket;

// The buffered input of a connection, as the frame reader needs it: look at
// and take what is buffered, wait for more, and end the connection. The
// server's connections (ClientConnection) and the client's QTcpSocket
// (TcpSocketInput) both offer it.
class FrameInput
{
public:
    virtual ~FrameInput() = default;

    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray peek(qint64 maxSize) const = 0;
    // Where the first byte c is in the buffered input, or -1; without
    // copying it, so that a hunt through junk stays linear.
    virtual qint64 indexOf(char c) const = 0;
    virtual void skip(qint64 size) = 0;
    virtual QByteArray read(qint64 maxSize) = 0;
    // Waits up to msecs for more input; true when some came. False also
    // when the wait was cut short; isConnected() tells the two apart.
    virtual bool waitForReadyRead(int msecs) = 0;
    virtual bool isConnected() const = 0;
    // Ends the connection after what is being sent.
    virtual void disconnectFromHost() = 0;
};

// A QTcpSocket read with its own blocking waits, in the thread that owns it.
class TcpSocketInput : public FrameInput
{
public:
    explicit TcpSocketInput(QTcpSocket& socket) : socket(socket) {}

    qint64 bytesAvailable() const override;
    QByteArray peek(qint64 maxSize) const override;
    qint64 indexOf(char c) const override;
    void skip(qint64 size) override;
    QByteArray read(qint64 maxSize) override;
    bool waitForReadyRead(int msecs) override;
    bool isConnected() const override;
    void disconnectFromHost() override;

private:
    QTcpSocket& socket;
};
