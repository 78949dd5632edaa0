/*
 * Passes each frame-input call straight to the borrowed QTcpSocket, whose own buffer holds the
 * input, so no state is kept here.
 */
#include "server/FrameInput.h"

#include <QTcpSocket>

qint64 TcpSocketInput::bytesAvailable() const
{
    return socket.bytesAvailable();
}

QByteArray TcpSocketInput::peek(qint64 maxSize) const
{
    return socket.peek(maxSize);
}

qint64 TcpSocketInput::indexOf(char c) const
{
    return socket.peek(socket.bytesAvailable()).indexOf(c);
}

void TcpSocketInput::skip(qint64 size)
{
    socket.skip(size);
}

QByteArray TcpSocketInput::read(qint64 maxSize)
{
    return socket.read(maxSize);
}

bool TcpSocketInput::waitForReadyRead(int msecs)
{
    return socket.waitForReadyRead(msecs);
}

bool TcpSocketInput::isConnected() const
{
    // A socket that is still closing already counts as not connected, even with input left in its
    // buffer.
    return socket.state() == QAbstractSocket::ConnectedState;
}

void TcpSocketInput::disconnectFromHost()
{
    socket.disconnectFromHost();
}
