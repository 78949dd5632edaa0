#include "server/VantorServerThread.h"

#include "protocol/Request.h"
#include "protocol/ServerLog.h"
#include "server/ClientConnection.h"
#include "server/ProtocolMessage.h"
#include "server/NoEventDispatcher.h"
#include "server/TcpReply.h"

VantorServerThread::VantorServerThread(const RequestSources& sources, qintptr socketDescriptor,
                                       QObject* parent)
    : QThread(parent), sources(sources), socketDescriptor(socketDescriptor)
{
    // Qt would otherwise give the thread an event dispatcher of its own when
    // it starts (a wake-up pipe or eventfd each), which run() never uses: a
    // connection costs its socket and its waiter's eventfd, nothing more.
    // The thread owns the dispatcher and deletes it when it finishes.
    setEventDispatcher(new NoEventDispatcher);
}

VantorServerThread::~VantorServerThread()
{
    // A thread must not be destroyed while it runs.
    requestStop();
    wait();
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
    waiter.stop();
}

void VantorServerThread::run()
{
    std::shared_lock<std::shared_mutex> running;
    if (runLock)
        running = std::shared_lock<std::shared_mutex>(*runLock);
    qCDebug(vantorServer) << " Thread started";

    // The connection belongs to this thread: it is made here and closed
    // here before the thread ends.
    ClientConnection connection(socketDescriptor, waiter, [this] { return stopRequested.load(); });
    if (!connection.open()) {
        emit error(QAbstractSocket::UnsupportedSocketOperationError);
        return;
    }
    FrameReader frameReader(
        readerOptions, [this](const QString& text, int level) { emit sigDebugString(text, level); },
        [this] { return stopRequested.load(); });
    RequestCore::Options coreOptions;
    coreOptions.connectionId = socketDescriptor;
    coreOptions.documentsFolder = sources.documentsFolder;
    coreOptions.peer = connection.peerAddress();
    coreOptions.inputGate = sources.inputGate;
    coreOptions.maxClientNameLength = clientNameLength;
    coreOptions.race = sources.race;
    const RecordSource* records = sources.records;
    RequestCore requestCore(records, *this, coreOptions);
    socket = &connection;
    reader = &frameReader;
    core = &requestCore;

    // Pushes: the feed's thread only wakes this one, and only while a
    // subscription is on; the frame is built and written here, between
    // requests, so every frame stays whole.
    const int listener = records ? records->addListenerWhile(
                                       [this] {
                                           if (subscribed.load(std::memory_order_relaxed))
                                               waiter.wake();
                                       },
                                       subscribed)
                                 : 0;
    // And by the race service for a 219 subscriber's push.
    const RaceSource* race = sources.race;
    const int raceListener = race ? race->addRaceListenerWhile(
                                        [this] {
                                            if (raceSubscribed.load(std::memory_order_relaxed))
                                                waiter.wake();
                                        },
                                        raceSubscribed)
                                  : 0;

    qCDebug(vantorServer) << socketDescriptor << " Client connected";

    while (!stopRequested && connection.isConnected()) {
        connection.waitForEvent(subscribed.load(std::memory_order_relaxed) ||
                                raceSubscribed.load(std::memory_order_relaxed));
        if (connection.takeNewInput() && connection.bytesAvailable() > 0)
            readyRead();
        if (connection.takeWake() && !stopRequested)
            pushLatest();
    }

    if (records)
        records->removeListener(listener);
    if (race)
        race->removeRaceListener(raceListener);
    socket = nullptr;
    reader = nullptr;
    core = nullptr;

    // Ended by the peer or by the reader: reported in the GUI thread, where
    // this object lives. Ended by the server: closed without a report.
    if (!stopRequested)
        QMetaObject::invokeMethod(this, &VantorServerThread::disconnected, Qt::QueuedConnection);
}

void VantorServerThread::readyRead()
{
    // Every complete frame that is buffered is handled now: a client that
    // sends several requests in one go gets no further wake-up for them.
    do {
        // A plain frame that is there whole is read where it lies; anything
        // else (junk, a frame in pieces) goes through the reader.
        if (const std::optional<ProtocolMessage::View> plain =
                ProtocolMessage::plainFrameAt(socket->buffered())) {
            if (vantorServer().isDebugEnabled())
                qCDebug(vantorServer) << socketDescriptor << ":"
                                      << ": Data in: "
                                      << QByteArray(socket->buffered().data(),
                                                    static_cast<int>(plain->size));
            const Request request =
                requestFromUtf8(plain->command, plain->clientId, plain->argument);
            socket->skip(static_cast<qint64>(plain->size));
            handleRequest(request);
            continue;
        }
        const QByteArray frame = reader->readFrame(*socket);
        if (frame.isEmpty())
            continue;
        qCDebug(vantorServer) << socketDescriptor << ":"
                              << ": Data in: " << frame;
        ProtocolMessage message;
        if (message.parse(frame)) {
            // The payload without the frame's closing ";".
            QString argument = message.payload;
            argument.chop(1);
            handleRequest(requestFromText(message.command, message.clientId, argument));
        }
    } while (!stopRequested && socket->isConnected() && FrameReader::holdsFrameStart(*socket));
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
    if (!socket || !socket->isConnected())
        return;
    const std::shared_ptr<const FeedRecord> record =
        sources.records ? sources.records->latest() : FeedRecord::initial();
    // The backlog (a system call) is asked only for a subscription that is
    // on, and again for the second push: the first may have added to it.
    for (int which = 0; which < 2; ++which) {
        const bool on = which == 0 ? core->sampleSubscribed() : core->raceSubscribed();
        if (!on)
            continue;
        std::optional<RequestCore::Push> push =
            which == 0 ? core->push(*record, socket->backlog()) : core->pushRace(socket->backlog());
        if (!push)
            continue;
        const std::optional<QByteArray> payload =
            tcpPayload(push->command, std::move(push->reply));
        frameBuffer.clear();
        // Not waited for: what the socket does not take at once goes as it has
        // room, and a subscriber that does not read is held back by the core's
        // limit on its backlog (this side's queue and the system's).
        if (ProtocolMessage::encodeInto(frameBuffer, push->command, push->clientId,
                                        payload ? payload->constData() : "",
                                        payload ? static_cast<std::size_t>(payload->size()) : 0))
            socket->writeLater(frameBuffer);
    }
}
