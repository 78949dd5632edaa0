#include "server/VantorServerThread.h"

#include "server/ProtocolMessage.h"
#include "server/ServerLog.h"

#include <QElapsedTimer>

namespace {
constexpr int WriteWaitMs = 10000;
// Long waits are cut into slices so that a stop request is seen quickly.
constexpr int WaitSliceMs = 50;
} // namespace

VantorServerThread::VantorServerThread(AppSettings& settings, qintptr socketDescriptor,
                                       QObject* parent)
    : QThread(parent), settings(settings), socketDescriptor(socketDescriptor)
{
}

VantorServerThread::~VantorServerThread()
{
    // A thread must not be destroyed while it runs.
    requestStop();
    wait();
}

void VantorServerThread::setSnapshot(const SharedSnapshot* snapshot)
{
    this->snapshot = snapshot;
}

void VantorServerThread::setInputGate(InputGate* gate)
{
    inputGate = gate;
}

void VantorServerThread::setReaderOptions(const FrameReader::Options& options)
{
    readerOptions = options;
}

void VantorServerThread::requestStop()
{
    stopRequested = true;
    quit();
}

void VantorServerThread::run()
{
    qCDebug(vantorServer) << " Thread started";

    // The socket belongs to this thread: it is made here, without a parent,
    // and destroyed here before the thread ends.
    QTcpSocket connection;
    if (!connection.setSocketDescriptor(socketDescriptor)) {
        emit error(connection.error());
        return;
    }
    FrameReader frameReader(
        readerOptions, [this](const QString& text, int level) { emit sigDebugString(text, level); },
        [this] { return stopRequested.load(); });
    socket = &connection;
    reader = &frameReader;

    // Requests are handled in this thread although the object lives in the
    // GUI thread; the end of the connection is reported there.
    connect(socket, &QTcpSocket::readyRead, this, &VantorServerThread::readyRead,
            Qt::DirectConnection);
    connect(socket, &QTcpSocket::disconnected, this, &VantorServerThread::disconnected);

    qCDebug(vantorServer) << socketDescriptor << " Client connected";

    if (!stopRequested)
        exec();

    // Ended by the peer, by the reader, or by the server: in each case the
    // client's connection is closed here, and closing it is not reported as
    // a disconnection a second time.
    socket->disconnect(this);
    socket->abort();
    socket = nullptr;
    reader = nullptr;
}

void VantorServerThread::readyRead()
{
    // Every complete frame that is buffered is handled now: a client that
    // sends several requests in one go gets no further readyRead for them.
    do {
        const QByteArray frame = reader->readFrame(*socket);
        if (frame.isEmpty())
            continue;
        qCDebug(vantorServer) << socketDescriptor << ":"
                              << ": Data in: " << frame;
        ProtocolMessage message;
        if (message.parse(frame))
            handleMessage(message);
    } while (!stopRequested && socket->state() == QAbstractSocket::ConnectedState &&
             FrameReader::holdsFrameStart(*socket));
}

void VantorServerThread::disconnected()
{
    qCDebug(vantorServer) << socketDescriptor << " Disconnected";
    emit sigDebugString(
        QStringLiteral("(Server) - Client disconnected ID:%1").arg(socketDescriptor), 0);
    emit sigDisconnected();
    quit();
}

void VantorServerThread::writeFrame(const QByteArray& frame)
{
    socket->write(frame);
    QElapsedTimer waited;
    waited.start();
    while (socket->bytesToWrite() > 0 && !stopRequested &&
           socket->state() == QAbstractSocket::ConnectedState && waited.elapsed() < WriteWaitMs) {
        socket->waitForBytesWritten(WaitSliceMs);
    }
}
