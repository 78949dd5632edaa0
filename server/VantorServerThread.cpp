#include "server/VantorServerThread.h"

#include "app/AppSettings.h"
#include "platform/SocketSend.h"
#include "server/ProtocolMessage.h"
#include "server/CommandCode.h"
#include "server/SharedSnapshot.h"
#include "server/ServerLog.h"

#include <QElapsedTimer>

#include <atomic>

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
    records = snapshot;
}

void VantorServerThread::setRecords(const RecordSource* records)
{
    this->records = records;
}

void VantorServerThread::setReaderOptions(const FrameReader::Options& options)
{
    readerOptions = options;
}

void VantorServerThread::setRunLock(std::shared_mutex* lock)
{
    runLock = lock;
}

void VantorServerThread::requestStop()
{
    stopRequested = true;
    quit();
}

void VantorServerThread::run()
{
    std::shared_lock<std::shared_mutex> running;
    if (runLock)
        running = std::shared_lock<std::shared_mutex>(*runLock);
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
    RequestCore::Options coreOptions;
    coreOptions.connectionId = socketDescriptor;
    coreOptions.documentsFolder = [this] { return settings.iracingDocument(); };
    RequestCore requestCore(records, *this, coreOptions);
    socket = &connection;
    reader = &frameReader;
    core = &requestCore;

    // Pushes: the feed's thread only posts one wake-up at a time to this
    // thread, and only while a subscription is on; the frame is built and
    // written here, between requests, so every frame stays whole.
    QObject waker;
    std::atomic<bool> wakePending{false};
    const int listener =
        records ? records->addListener([this, &waker, &wakePending] {
            if (!subscribed.load(std::memory_order_relaxed) || wakePending.exchange(true))
                return;
            QMetaObject::invokeMethod(
                &waker,
                [this, &wakePending] {
                    wakePending = false;
                    pushLatest();
                },
                Qt::QueuedConnection);
        })
                : 0;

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
    if (records)
        records->removeListener(listener);
    socket->disconnect(this);
    socket->abort();
    socket = nullptr;
    reader = nullptr;
    core = nullptr;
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

void VantorServerThread::pushLatest()
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const std::optional<RequestCore::Push> push =
        core->push(*records->latest(), socket->bytesToWrite());
    if (!push)
        return;
    const QByteArray frame =
        ProtocolMessage::encode(static_cast<int>(CommandCode::Subscribe), push->clientId,
                                push->payload);
    // Not waited for: what the socket does not take at once the event loop
    // sends, and a subscriber that does not read is held back by the core's
    // limit on unsent bytes.
    if (!frame.isEmpty())
        queueUnsent(frame, sendDirect(frame));
}

qint64 VantorServerThread::sendDirect(const QByteArray& frame)
{
    // Only with nothing queued, or the frame would overtake what is.
    if (socket->bytesToWrite() > 0)
        return 0;
    const std::ptrdiff_t sent = platform::sendNow(
        static_cast<std::intptr_t>(socket->socketDescriptor()), frame.constData(),
        static_cast<std::size_t>(frame.size()));
    // On an error the socket's own write finds and reports it.
    return sent > 0 ? static_cast<qint64>(sent) : 0;
}

void VantorServerThread::queueUnsent(const QByteArray& frame, qint64 sent)
{
    if (sent < frame.size())
        socket->write(frame.constData() + sent, frame.size() - sent);
}

void VantorServerThread::writeFrame(const QByteArray& frame)
{
    // Straight to the descriptor when nothing is queued: no write notifier,
    // no wake-up to flush; only the rest is queued and waited for.
    queueUnsent(frame, sendDirect(frame));
    QElapsedTimer waited;
    waited.start();
    while (socket->bytesToWrite() > 0 && !stopRequested &&
           socket->state() == QAbstractSocket::ConnectedState && waited.elapsed() < WriteWaitMs) {
        socket->waitForBytesWritten(WaitSliceMs);
    }
}
