#include "server/ClientConnection.h"

#include "platform/SocketWaiter.h"
#include "tests/server/LoopbackConnection.h"
#include "tests/support/IsolatedTestMain.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

// A ClientConnection on the accepted side of a loopback connection, served
// by a thread of its own as in the server; the test's thread is the peer.

namespace {

// Larger than what the loopback socket buffers of either system hold, so
// that sending it waits for the peer.
constexpr int LargeFrame = 16 * 1024 * 1024;

// Bytes with a period of 251, so a lost, repeated or reordered piece shows.
QByteArray patterned(int size, int seed)
{
    QByteArray period(251, Qt::Uninitialized);
    for (int i = 0; i < period.size(); ++i)
        period[i] = static_cast<char>((i + seed) % 251);
    return period.repeated(size / period.size() + 1).left(size);
}

// Runs script on a ClientConnection over descriptor in a thread of its own.
// The waiter is the test's, so that it can stop() it from outside.
class ConnectionThread
{
public:
    using Script = std::function<void(ClientConnection&)>;

    ConnectionThread(qintptr descriptor, Script script)
    {
        thread.reset(QThread::create([this, descriptor, script] {
            ClientConnection connection(descriptor, waiter, {});
            opened = connection.open();
            if (opened)
                script(connection);
        }));
        thread->start();
    }
    ~ConnectionThread() { finish(); }

    // True when the script ended by itself within timeoutMs; otherwise the
    // waiter is stopped so that it ends (every loop in a script is bounded
    // in count), and false.
    bool finish(int timeoutMs = 30000)
    {
        if (thread->wait(static_cast<unsigned long>(timeoutMs)))
            return true;
        waiter.stop();
        thread->wait();
        return false;
    }

    platform::SocketWaiter waiter;
    std::atomic<bool> opened{false};

private:
    std::unique_ptr<QThread> thread;
};

// Reads size bytes in pieces of at most piece bytes, pausing now and then:
// a slow reader. Gives up after about 30 s.
QByteArray readSlowly(QTcpSocket& peer, int size, int piece)
{
    // Qt's buffer holds only a little, so the peer does not drain the socket
    // into memory behind the test's back.
    peer.setReadBufferSize(4096);
    QByteArray received;
    received.reserve(size);
    QElapsedTimer clock;
    clock.start();
    int reads = 0;
    while (received.size() < size && clock.elapsed() < 30000) {
        if (peer.bytesAvailable() == 0 && !peer.waitForReadyRead(100)) {
            if (peer.state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        received += peer.read(qMin<qint64>(piece, size - received.size()));
        if (++reads % 256 == 0)
            QThread::msleep(1);
    }
    return received;
}

} // namespace

class TestClientConnection : public QObject
{
    Q_OBJECT

private slots:
    void largeFrameReachesASlowReaderWhole();
    void writeLaterQueuesAndWaitsSendIt();
    void inputDuringWriteFrameIsKept_data();
    void inputDuringWriteFrameIsKept();
    void peerCloseEndsTheConnection_data();
    void peerCloseEndsTheConnection();
    void stopEndsABlockedWait();
    void disconnectFromHostEndsThePeer_data();
    void disconnectFromHostEndsThePeer();
};

void TestClientConnection::largeFrameReachesASlowReaderWhole()
{
    testsupport::LoopbackPeer loopback;
    QVERIFY(loopback.descriptor != -1);
    QTcpSocket& peer = loopback.peer;

    const QByteArray frame = patterned(LargeFrame, 3);
    qint64 leftAfterWrite = -1;
    bool connectedAfterWrite = false;
    ConnectionThread connection(loopback.descriptor, [&](ClientConnection& socket) {
        socket.writeFrame(frame, 60000);
        leftAfterWrite = socket.bytesToWrite();
        connectedAfterWrite = socket.isConnected();
    });

    const QByteArray received = readSlowly(peer, frame.size(), 4000);
    QVERIFY(connection.finish());
    QVERIFY(connection.opened);
    QCOMPARE(received.size(), frame.size());
    QVERIFY(received == frame);
    QCOMPARE(leftAfterWrite, qint64(0));
    QVERIFY(connectedAfterWrite);
}

void TestClientConnection::writeLaterQueuesAndWaitsSendIt()
{
    testsupport::LoopbackPeer loopback;
    QVERIFY(loopback.descriptor != -1);
    QTcpSocket& peer = loopback.peer;

    const QByteArray first = patterned(LargeFrame, 5);
    const QByteArray second = "@000015;202;000005;abc;";
    QSemaphore queued;
    qint64 queuedAfterFirst = -1;
    qint64 queuedAfterSecond = -1;
    bool shrankOnly = true;
    qint64 leftAtEnd = -1;
    ConnectionThread connection(loopback.descriptor, [&](ClientConnection& socket) {
        socket.writeLater(first);
        queuedAfterFirst = socket.bytesToWrite();
        socket.writeLater(second);
        queuedAfterSecond = socket.bytesToWrite();
        queued.release();
        qint64 last = queuedAfterSecond;
        for (int i = 0; i < 100000 && socket.bytesToWrite() > 0 && socket.isConnected(); ++i) {
            socket.waitForEvent(false);
            shrankOnly = shrankOnly && socket.bytesToWrite() <= last;
            last = socket.bytesToWrite();
        }
        leftAtEnd = socket.bytesToWrite();
    });

    // Nothing is read before both writes have returned: they do not wait
    // for the peer.
    QVERIFY(queued.tryAcquire(1, 30000));
    QCOMPARE(peer.bytesAvailable(), qint64(0));
    const QByteArray received = readSlowly(peer, first.size() + second.size(), 4000);
    QVERIFY(connection.finish());

    QVERIFY(queuedAfterFirst > 0);
    QVERIFY(queuedAfterFirst < first.size());
    // The second write goes behind the first; meanwhile the socket may have
    // taken some more of the first.
    QVERIFY(queuedAfterSecond > 0);
    QVERIFY(queuedAfterSecond <= queuedAfterFirst + second.size());
    QVERIFY(shrankOnly);
    QCOMPARE(leftAtEnd, qint64(0));
    QCOMPARE(received.size(), first.size() + second.size());
    QVERIFY(received == first + second);
}

void TestClientConnection::inputDuringWriteFrameIsKept_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");

    QList<QByteArray> requests;
    for (int i = 0; i < 50; ++i)
        requests << QByteArray("@000015;202;0000") + QByteArray::number(10 + i) + ";abc;";
    QTest::newRow("many small requests") << requests;
    QTest::newRow("more than one receive")
        << QList<QByteArray>{patterned(70000, 1), "tail", patterned(40000, 2)};
}

void TestClientConnection::inputDuringWriteFrameIsKept()
{
    QFETCH(QList<QByteArray>, pieces);
    QByteArray sent;
    for (const QByteArray& piece : pieces)
        sent += piece;

    testsupport::LoopbackPeer loopback;
    QVERIFY(loopback.descriptor != -1);
    QTcpSocket& peer = loopback.peer;

    const QByteArray frame = patterned(LargeFrame, 7);
    QByteArray input;
    ConnectionThread connection(loopback.descriptor, [&](ClientConnection& socket) {
        socket.writeFrame(frame, 60000);
        for (int i = 0; i < 10000 && input.size() < sent.size() && socket.isConnected(); ++i) {
            socket.waitForEvent(false);
            input += socket.read(socket.bytesAvailable());
        }
    });

    // The first bytes show that writeFrame is sending; it keeps waiting
    // while the peer writes and does not read.
    QByteArray received = readSlowly(peer, 1000, 4000);
    QCOMPARE(received.size(), 1000);
    for (const QByteArray& piece : pieces) {
        peer.write(piece);
        QVERIFY(peer.waitForBytesWritten(5000));
    }
    QThread::msleep(100);
    received += readSlowly(peer, frame.size() - received.size(), 4000);
    QVERIFY(connection.finish());

    QVERIFY(received == frame);
    QCOMPARE(input.size(), sent.size());
    QVERIFY(input == sent);
}

void TestClientConnection::peerCloseEndsTheConnection_data()
{
    QTest::addColumn<QByteArray>("before");     // sent by the peer before it closes
    QTest::addColumn<bool>("frameQueued");      // a large frame waits to go out
    QTest::addColumn<bool>("wakeWanted");
    QTest::addColumn<bool>("closedBeforeWait"); // else while the connection waits

    QTest::newRow("close alone") << QByteArray() << false << false << false;
    QTest::newRow("close alone, wake-ups wanted") << QByteArray() << false << true << false;
    QTest::newRow("data then close")
        << QByteArray("@000015;202;000005;abc;") << false << false << false;
    QTest::newRow("close with a frame queued") << QByteArray() << true << false << false;
    QTest::newRow("data then close with a frame queued")
        << QByteArray("last") << true << true << false;
    // The peer's data and its reset (it left the frame unread) come to the
    // same wait: the data is still taken.
    QTest::newRow("data then close with a frame queued, before the wait")
        << QByteArray("@000015;202;000005;abc;") << true << false << true;
    QTest::newRow("data then close with a frame queued, before a wait for wake-ups")
        << QByteArray("last") << true << true << true;
}

void TestClientConnection::peerCloseEndsTheConnection()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, frameQueued);
    QFETCH(bool, wakeWanted);
    QFETCH(bool, closedBeforeWait);

    testsupport::LoopbackPeer loopback;
    QVERIFY(loopback.descriptor != -1);
    QTcpSocket& peer = loopback.peer;

    QSemaphore ready;
    QSemaphore peerClosed;
    QByteArray input;
    bool connectedAtEnd = true;
    ConnectionThread connection(loopback.descriptor, [&](ClientConnection& socket) {
        if (frameQueued)
            socket.writeLater(patterned(LargeFrame, 9));
        ready.release();
        if (closedBeforeWait)
            peerClosed.tryAcquire(1, 30000);
        for (int i = 0; i < 10000 && socket.isConnected(); ++i) {
            socket.waitForEvent(wakeWanted);
            input += socket.read(socket.bytesAvailable());
        }
        connectedAtEnd = socket.isConnected();
    });

    QVERIFY(ready.tryAcquire(1, 30000));
    if (!before.isEmpty()) {
        peer.write(before);
        QVERIFY(peer.waitForBytesWritten(5000));
    }
    peer.close();
    if (closedBeforeWait) {
        QThread::msleep(100); // lets the end arrive before the wait begins
        peerClosed.release();
    }
    QVERIFY2(connection.finish(), "the connection did not see the peer's end");
    QVERIFY(!connectedAtEnd);
    QCOMPARE(input, before);
}

void TestClientConnection::stopEndsABlockedWait()
{
    testsupport::LoopbackPeer loopback;
    QVERIFY(loopback.descriptor != -1);
    QTcpSocket& peer = loopback.peer;

    QSemaphore waiting;
    std::atomic<bool> returned{false};
    bool newInput = true;
    qint64 available = -1;
    ConnectionThread connection(loopback.descriptor, [&](ClientConnection& socket) {
        waiting.release();
        socket.waitForEvent(false);
        returned = true;
        newInput = socket.takeNewInput();
        available = socket.bytesAvailable();
        // Later waits do not block either.
        socket.waitForEvent(false);
        socket.waitForEvent(true);
    });

    QVERIFY(waiting.tryAcquire(1, 30000));
    QThread::msleep(100);
    QVERIFY(!returned);
    connection.waiter.stop();
    const bool ended = connection.finish(30000);
    if (!ended)
        peer.close(); // ends the receive in any case
    QVERIFY2(ended, "stop() did not end the wait");
    QVERIFY(!newInput);
    QCOMPARE(available, qint64(0));
}

void TestClientConnection::disconnectFromHostEndsThePeer_data()
{
    QTest::addColumn<QByteArray>("last"); // written just before

    QTest::newRow("nothing queued") << QByteArray();
    QTest::newRow("a frame just before") << QByteArray("@000015;202;000005;abc;");
}

void TestClientConnection::disconnectFromHostEndsThePeer()
{
    QFETCH(QByteArray, last);

    testsupport::LoopbackPeer loopback;
    QVERIFY(loopback.descriptor != -1);
    QTcpSocket& peer = loopback.peer;

    // The connection object lives on until the peer has looked, so the end
    // it sees comes from disconnectFromHost(), not from closing.
    QSemaphore peerDone;
    bool connectedAfter = true;
    ConnectionThread connection(loopback.descriptor, [&](ClientConnection& socket) {
        if (!last.isEmpty())
            socket.writeFrame(last, 5000);
        socket.disconnectFromHost();
        connectedAfter = socket.isConnected();
        peerDone.tryAcquire(1, 30000);
    });

    const QByteArray received = readSlowly(peer, last.size(), 4000);
    const bool ended = peer.state() == QAbstractSocket::UnconnectedState ||
                       peer.waitForDisconnected(10000);
    peerDone.release();
    QVERIFY(connection.finish());
    QCOMPARE(received, last);
    QVERIFY2(ended, "the peer did not see the end");
    QVERIFY(!connectedAfter);
}

VANTOR_TEST_GUILESS_MAIN(TestClientConnection)
#include "tst_clientconnection.moc"
