/*
 * Feeds byte sequences to a FrameReader over a real loopback connection and checks which frames
 * come out, what is reported and whether the connection survives. Each data row gives the pieces
 * the peer writes, the reader's limits and the expected outcome. reads() starts a ReaderThread and
 * then writes the pieces with pauses, while the thread collects frames and reports until it has
 * the wanted numbers, loses the connection or runs out of time. Both threads share the result
 * under a mutex, and its connection state means something only after finish() has returned true.
 */
#include "server/FrameReader.h"
#include "platform/SocketWaiter.h"
#include "server/ClientConnection.h"
#include "server/ProtocolMessage.h"
#include "tests/server/LoopbackConnection.h"
#include "tests/support/IsolatedTestMain.h"

#include <mutex>

// The reader runs on the accepted side of a loopback connection, taken over
// by a ClientConnection in a thread of its own, as in the server; the test writes the peer's bytes piece by
// piece from the main thread.

namespace {

struct ReaderOutcome
{
    QList<QByteArray> frames;
    QList<QPair<QString, int>> reports;
    bool connectedAtEnd = false;
};

// Serves the accepted connection like a connection thread: every time data is
// buffered, read frames while the buffer holds a frame start.
class ReaderThread
{
public:
    // The wanted counts end the serving, they are not checked here. The thread starts in the body,
    // when mutex and result exist already although they are declared after thread.
    ReaderThread(qintptr descriptor, FrameReader::Options options, int wantFrames, int wantReports)
    {
        thread.reset(QThread::create([=] { serve(descriptor, options, wantFrames, wantReports); }));
        thread->start();
    }
    // serve() uses the mutex and the result, which are destroyed before thread, so the wait has to
    // come here. It also covers a test that returns early on a failed QVERIFY.
    ~ReaderThread() { thread->wait(); }

    bool finish(int timeoutMs) { return thread->wait(static_cast<unsigned long>(timeoutMs)); }

    ReaderOutcome outcome()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return result;
    }

private:
    void serve(qintptr descriptor, FrameReader::Options options, int wantFrames, int wantReports)
    {
        // Nothing outside can stop this waiter, so the loop below is bounded by its clock. It is
        // declared before the socket that refers to it and so outlives it.
        platform::SocketWaiter waiter;
        ClientConnection socket(descriptor, waiter, {});
        if (!socket.open())
            return;
        // The callback takes the mutex itself, and the mutex is not recursive: readFrame() must be
        // called without holding it, or a report made during the call would deadlock.
        FrameReader reader(options, [this](const QString& text, int level) {
            std::lock_guard<std::mutex> lock(mutex);
            result.reports.append({text, level});
        });
        QElapsedTimer clock;
        clock.start();
        // Checked between bursts of data. The 50 ms wait below is short so that the 5 s limit is
        // noticed even when the peer sends nothing.
        while (socket.isConnected() && clock.elapsed() < 5000 &&
               !satisfied(wantFrames, wantReports)) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50))
                continue;
            // Frames that arrived together are all taken before the counts are looked at again, so
            // a frame too many would be recorded and fail the comparison. With abc and xyz in one
            // piece, the first pass returns abc and the "@" of xyz keeps the loop going.
            do {
                const QByteArray frame = reader.readFrame(socket);
                // An empty result means that no frame was obtained, as after junk or a timeout; it
                // is not recorded.
                if (!frame.isEmpty()) {
                    std::lock_guard<std::mutex> lock(mutex);
                    result.frames.append(frame);
                }
            } while (socket.isConnected() && FrameReader::holdsFrameStart(socket));
        }
        std::lock_guard<std::mutex> lock(mutex);
        // Taken while the socket still exists; if open() failed, the value stays false.
        result.connectedAtEnd = socket.isConnected();
    }

    bool satisfied(int wantFrames, int wantReports)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return result.frames.size() >= wantFrames && result.reports.size() >= wantReports;
    }

    std::unique_ptr<QThread> thread;
    std::mutex mutex;
    ReaderOutcome result;
};

QByteArray frame(int command, int clientId, const QString& payload)
{
    return ProtocolMessage(command, clientId, payload).bytes;
}

} // namespace

class TestFrameReader : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
};

void TestFrameReader::reads_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); // written about 60 ms apart
    // Rows that expect the data to arrive use 10 s, far above the 60 ms between pieces; rows in
    // which it stops use 300 ms to end soon.
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("maxPasses");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<bool>("closed");

    using Bytes = QList<QByteArray>;
    // The length counts the bytes behind its own ";": "202;000005;abc;" is 3+1+6+1+3+1 = 15.
    const QByteArray abc = "@000015;202;000005;abc;";
    const QByteArray xyz = "@000015;203;000006;xyz;";
    const QString notFound = QStringLiteral("Client: Header not found.");
    const int normal = 10000;

    QTest::newRow("whole frame") << Bytes{abc} << normal << 1000 << Bytes{abc} << QStringList()
                                 << false;
    QTest::newRow("junk then frame")
        << Bytes{"xx\r\n!;000" + abc} << normal << 1000 << Bytes{abc} << QStringList() << false;
    QTest::newRow("junk alone") << Bytes{"hello there"} << normal << 1000 << Bytes()
                                << QStringList{notFound} << false;
    QTest::newRow("header in pieces") << Bytes{"@00", "0015;2", "02;000005;abc;"} << normal << 1000
                                      << Bytes{abc} << QStringList() << false;
    QTest::newRow("lone @ then the rest") << Bytes{"@", "000015;202;000005;abc;"} << normal << 1000
                                          << Bytes{abc} << QStringList() << false;
    QTest::newRow("body in two pieces") << Bytes{"@000015;202;0", "00005;abc;"} << normal << 1000
                                        << Bytes{abc} << QStringList() << false;
    QTest::newRow("two frames in one piece")
        << Bytes{abc + xyz} << normal << 1000 << Bytes{abc, xyz} << QStringList() << false;
    QTest::newRow("second frame split off") << Bytes{abc + "@0000", "15;203;000006;xyz;"} << normal
                                            << 1000 << Bytes{abc, xyz} << QStringList() << false;
    // A rejected header must not end the search: the frame behind it is returned and nothing is
    // reported.
    QTest::newRow("zero length rejected, next frame found")
        << Bytes{"@000000;" + abc} << normal << 1000 << Bytes{abc} << QStringList() << false;
    QTest::newRow("zero length alone consumed")
        << Bytes{"@000000;"} << normal << 1000 << Bytes() << QStringList{notFound} << false;
    QTest::newRow("no ; after length rejected")
        << Bytes{"@000015:" + abc} << normal << 1000 << Bytes{abc} << QStringList() << false;
    // The text is "@" followed by the whole of abc, so the second "@" must be tried as a start of
    // its own after the first has failed.
    QTest::newRow("stray @ just before a frame")
        << Bytes{"@@" + abc.mid(1)} << normal << 1000 << Bytes{abc} << QStringList() << false;
    // Each "@" is a candidate header; the hunt must neither lose the frame
    // behind a long run of them nor take time that grows with its square.
    QTest::newRow("a megabyte of @ then a frame")
        << Bytes{QByteArray(1 << 20, '@') + abc} << normal << 1000 << Bytes{abc}
        << QStringList() << false;
    // "202;000001" is 10 bytes, as announced. The reader goes by the length alone and does not ask
    // for a payload or a closing ";".
    QTest::newRow("short announced body read as announced")
        << Bytes{"@000010;202;000001"} << normal << 1000 << Bytes{"@000010;202;000001"}
        << QStringList() << false;
    // The two characters take 2 and 3 bytes in UTF-8, so a length counted in characters would be 3
    // short and cut the frame.
    QTest::newRow("UTF-8 body counted in bytes")
        << Bytes{frame(201, 1, QStringLiteral("\u00e9\u9234"))} << normal << 1000
        << Bytes{frame(201, 1, QStringLiteral("\u00e9\u9234"))} << QStringList() << false;
    // Only 7 of the 15 body bytes come. Once a valid header has announced a body, a timeout costs
    // the connection, unlike the unfinished headers in the next two rows.
    QTest::newRow("body stops arriving")
        << Bytes{"@000015;202;000"} << 300 << 1000 << Bytes() << QStringList() << true;
    QTest::newRow("header stops arriving: dropped, connection kept")
        << Bytes{"@0000"} << 300 << 1000 << Bytes() << QStringList{notFound} << false;
    QTest::newRow("junk then a header that stops arriving")
        << Bytes{"xx@12"} << 300 << 1000 << Bytes() << QStringList{notFound} << false;
    // The pieces add up to a full frame and each comes well within the wait, so it is the limit of
    // 3 passes that ends the connection.
    QTest::newRow("still incomplete after the last pass")
        << Bytes{"@000015;", "202", ";00", "000", "5;a", "bc;"} << normal << 3 << Bytes()
        << QStringList() << true;
}

void TestFrameReader::reads()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, waitMs);
    QFETCH(int, maxPasses);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QStringList, reports);
    QFETCH(bool, closed);

    testsupport::LoopbackPeer loopback;
    QVERIFY(loopback.descriptor != -1);
    QTcpSocket& peer = loopback.peer;

    FrameReader::Options options;
    options.waitMs = waitMs;
    options.maxPasses = maxPasses;
    // A row that expects a close may want 0 frames and 0 reports, which would be satisfied before
    // anything was read. The 1000 reports are out of reach, so that the thread goes on until the
    // connection ends.
    ReaderThread reader(loopback.descriptor, options, frames.size(),
                        closed ? 1000 : reports.size());

    for (const QByteArray& piece : pieces) {
        if (peer.state() != QAbstractSocket::ConnectedState)
            break; // the reader gave up on the connection
        peer.write(piece);
        // The reader may close while a piece is being written, so a failed write is accepted in
        // rows that expect the close.
        QVERIFY(peer.waitForBytesWritten(5000) || closed);
        // Keeps the pieces apart, so that they are likely to reach the reader in separate
        // receives.
        QThread::msleep(60);
    }
    // The state is asked first because waitForDisconnected() returns false on a socket that is
    // already unconnected.
    if (closed && peer.state() != QAbstractSocket::UnconnectedState)
        QVERIFY(peer.waitForDisconnected(5000));
    QVERIFY(reader.finish(10000));

    const ReaderOutcome outcome = reader.outcome();
    QCOMPARE(outcome.frames, frames);
    QStringList reportTexts;
    for (const auto& report : outcome.reports) {
        reportTexts << report.first;
        QCOMPARE(report.second, 0);
    }
    QCOMPARE(reportTexts, reports);
    QCOMPARE(outcome.connectedAtEnd, !closed);
}

VANTOR_TEST_GUILESS_MAIN(TestFrameReader)
#include "tst_framereader.moc"
