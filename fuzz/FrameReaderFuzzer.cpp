// FrameReader over a real loopback connection, fed from a byte stream split
// at chosen points.
//
// The reader works on a QTcpSocket with the socket's blocking waits. Here its
// socket is a QTcpSocket whose waitForReadyRead first writes the next piece
// of the stream on the peer's end, so every wait of the reader sees exactly
// one more piece, whatever the timing. When the pieces are used up the peer
// closes its end. (The reader's end is the connecting one, so that the
// closing peer's TIME_WAIT does not use up ephemeral ports.)
//
// Input: flags (1 byte), piece count (1 byte), that many 16-bit piece sizes,
// then the stream material. With flag 1 the material describes frames built
// by ProtocolMessage with junk (no "@") between them, and every one of them
// must come out unchanged and in order. Otherwise the material is sent as it
// is, and the frames that come out must be those of a scan of the whole
// stream, wherever it was split.

#include "server/FrameInput.h"
#include "server/FrameReader.h"
#include "fuzz/FuzzCheck.h"
#include "server/ProtocolMessage.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

constexpr int kMaxPieces = 32;
constexpr std::size_t kMaxStream = 64 * 1024;
constexpr int kWaitMs = 5000; // never reached: every wait is answered by a piece or the close

// The reader's end of the connection.
class FeedingSocket : public QTcpSocket
{
public:
    explicit FeedingSocket(QList<QByteArray> pieces) : pieces(pieces) {}

    void setPeer(QTcpSocket* writer) { peer = writer; }

    bool waitForReadyRead(int msecs) override
    {
        if (!inFlight) {
            if (next < pieces.size()) {
                peer->write(pieces.at(next++));
                inFlight = true;
            } else if (peer->state() == QAbstractSocket::ConnectedState) {
                peer->disconnectFromHost();
            }
        }
        peer->flush();
        const bool ready = QTcpSocket::waitForReadyRead(msecs);
        if (ready)
            inFlight = false;
        return ready;
    }

private:
    QTcpSocket* peer = nullptr;
    QList<QByteArray> pieces;
    int next = 0;
    bool inFlight = false;
};

QTcpServer* server = nullptr;

// The frames a reader must find in the whole stream: from each "@", a header
// whose 6 length digits read as a number above 0 followed by ";", then that
// many body bytes. A rejected "@" is skipped alone; junk is skipped.
QList<QByteArray> scanFrames(const QByteArray& stream)
{
    QList<QByteArray> frames;
    int pos = 0;
    for (;;) {
        const int at = stream.indexOf('@', pos);
        if (at < 0 || stream.size() - at < ProtocolMessage::HeaderSize)
            break;
        const int length = stream.mid(at + 1, 6).toInt();
        if (length > 0 && stream.at(at + 7) == ';') {
            if (qint64(at) + ProtocolMessage::HeaderSize + length > stream.size())
                break;
            frames.append(stream.mid(at, ProtocolMessage::HeaderSize + length));
            pos = at + ProtocolMessage::HeaderSize + length;
        } else {
            pos = at + 1;
        }
    }
    return frames;
}

// Frames built by ProtocolMessage, with junk before each, from the material.
QByteArray buildStream(fuzz::InputCursor& in, bool cutLastShort, QList<QByteArray>& built)
{
    QByteArray stream;
    while (!in.atEnd() && std::size_t(stream.size()) < kMaxStream) {
        std::size_t taken = 0;
        const std::uint8_t* junk = in.takeBytes(in.byte() % 16, taken);
        QByteArray junkBytes(reinterpret_cast<const char*>(junk), int(taken));
        junkBytes.replace('@', '#');
        const std::size_t payloadSize = in.take(2) % 1024;
        const std::uint8_t* payload = in.takeBytes(payloadSize, taken);
        const int command = int(in.take(2) % 1000);
        const int clientId = int(in.take(3) % 1000000);
        const ProtocolMessage message(
            command, clientId,
            QString::fromUtf8(reinterpret_cast<const char*>(payload), int(taken)));
        FUZZ_CHECK(!message.bytes.isEmpty());
        stream += junkBytes;
        stream += message.bytes;
        built.append(message.bytes);
    }
    if (cutLastShort && !built.isEmpty()) {
        // The client stops in the middle of a frame: it must not come out.
        const QByteArray last = built.takeLast();
        stream.chop(1 + int(in.byte()) % last.size());
    }
    return stream;
}

QList<QByteArray> cutIntoPieces(const QByteArray& stream, const QList<int>& sizes)
{
    QList<QByteArray> pieces;
    int pos = 0;
    for (int size : sizes) {
        const int left = stream.size() - pos;
        const int take = size % (left + 1);
        if (take > 0)
            pieces.append(stream.mid(pos, take));
        pos += take;
    }
    if (pos < stream.size())
        pieces.append(stream.mid(pos));
    return pieces;
}

struct ReadOutcome
{
    QList<QByteArray> frames;
    bool reportsAsExpected = true;
};

// Serves the connection as the server's connection thread does: each time
// data is there, read frames while the buffer holds a frame start.
ReadOutcome readAll(const QList<QByteArray>& pieces)
{
    ReadOutcome outcome;
    FeedingSocket socket(pieces);
    socket.connectToHost(QHostAddress::LocalHost, server->serverPort());
    FUZZ_CHECK(socket.waitForConnected(kWaitMs));
    FUZZ_CHECK(server->waitForNewConnection(kWaitMs));
    const std::unique_ptr<QTcpSocket> peer(server->nextPendingConnection());
    FUZZ_CHECK(peer != nullptr);
    peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setPeer(peer.get());

    FrameReader::Options options;
    options.waitMs = kWaitMs;
    options.pauseMs = 0;
    FrameReader reader(options, [&outcome](const QString& text, int level) {
        if (text != QStringLiteral("Client: Header not found.") || level != 0)
            outcome.reportsAsExpected = false;
    });

    for (int rounds = 0; socket.state() == QAbstractSocket::ConnectedState; ++rounds) {
        FUZZ_CHECK(rounds < 100000); // every round consumes bytes or waits for a piece
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kWaitMs))
            break;
        do {
            TcpSocketInput input(socket);
            const QByteArray frame = reader.readFrame(input);
            if (!frame.isEmpty())
                outcome.frames.append(frame);
        } while (socket.state() == QAbstractSocket::ConnectedState &&
                 FrameReader::holdsFrameStart(TcpSocketInput(socket)));
    }
    socket.abort();
    peer->abort();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "frame-reader-fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    server = new QTcpServer;
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen on the loopback interface\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputCursor in(data, size);
    const std::uint8_t flags = in.byte();
    const int pieceCount = in.byte() % (kMaxPieces + 1);
    QList<int> sizes;
    for (int i = 0; i < pieceCount; ++i)
        sizes.append(int(in.take(2)));

    QList<QByteArray> built;
    QByteArray stream;
    if (flags & 1) {
        stream = buildStream(in, (flags & 2) != 0, built);
    } else {
        std::size_t taken = 0;
        const std::uint8_t* raw = in.takeBytes(kMaxStream, taken);
        stream = QByteArray(reinterpret_cast<const char*>(raw), int(taken));
    }

    const QList<QByteArray> expected = scanFrames(stream);
    if (flags & 1)
        FUZZ_CHECK(expected == built);

    const ReadOutcome outcome = readAll(cutIntoPieces(stream, sizes));
    FUZZ_CHECK(outcome.reportsAsExpected);
    FUZZ_CHECK(outcome.frames == expected);
    return 0;
}
