// Pushed 213 frames over a real connection: interleaved with requests,
// whole, one per sample for a reader that keeps up, and held back (not
// queued) for a subscriber that does not read.

#include "app/AppSettings.h"
#include "server/ClientConnection.h"
#include "server/ProtocolMessage.h"
#include "protocol/RequestCore.h"
#include "server/VantorServer.h"
#include "tests/support/ServerSources.h"
#include "tests/feed/FeedTestSupport.h"
#include "tests/server/ServerTestClient.h"
#include "tests/support/IsolatedTestMain.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <map>

using feedtest::ManualFeed;
using feedtest::TwoVariables;

namespace {
QByteArray frame(int command, int clientId, const QString& payload)
{
    return ProtocolMessage(command, clientId, payload).bytes;
}

// One variable: a double array of count values (some 15 bytes of JSON each).
std::shared_ptr<const FeedRecord> arrayRecord(std::uint64_t version, std::int32_t tick, int count)
{
    static std::map<int, std::shared_ptr<const simlink::Layout>> layouts;
    std::shared_ptr<const simlink::Layout>& layout = layouts[count];
    if (!layout) {
        auto l = std::make_shared<simlink::Layout>();
        l->vars = {feedtest::variable("Big", simlink::VarType::Double, 0, count)};
        layout = l;
    }
    auto r = std::make_shared<FeedRecord>();
    r->version = version;
    r->linkOpen = true;
    r->live = true;
    r->tick = tick;
    r->layout = layout;
    r->sample.resize(std::size_t(count) * sizeof(double));
    for (int i = 0; i < count; ++i) {
        const double value = 1.0 / 3.0 + i;
        std::memcpy(r->sample.data() + i * sizeof(double), &value, sizeof value);
    }
    return r;
}

// Some 300 KB of JSON.
std::shared_ptr<const FeedRecord> largeRecord(std::uint64_t version, std::int32_t tick)
{
    return arrayRecord(version, tick, 20000);
}

int pushedTick(const QByteArray& frame)
{
    const QByteArray json = frame.mid(19, frame.size() - 20);
    return QJsonDocument::fromJson(json).object().value("tick").toInt(-1);
}
} // namespace

class TestSubscriptionPush : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        owner = std::make_unique<QObject>();
        settings = std::make_unique<AppSettings>(owner.get());
        sources = std::make_unique<testsupport::StoreSources>(*settings, &feed);
        server = std::make_unique<VantorServer>(sources->sources(), nullptr);
        server->setListenAddress(QHostAddress::LocalHost);
        server->start(quint16(0));
        QVERIFY(server->isListening());
    }
    void cleanup()
    {
        server.reset();
        sources.reset();
        settings.reset();
        owner.reset();
    }

    // Requests sent between samples are answered in order, and each new
    // sample is pushed once, with the 213 request's client id.
    void pushesInterleaveWithRequests()
    {
        feed.publish(two.record(1, 100, 0.0f, 1));
        ServerTestClient client(server->serverPort());
        QVERIFY(client.isConnected());
        client.send(frame(213, 31, "0;Gear"));
        QCOMPARE(client.readFrame(),
                 frame(213, 31, "{\"subscribed\":[\"Gear\"],\"unknown\":[],\"hz\":0,\"state\":\"running\"}"));

        for (int i = 1; i <= 20; ++i) {
            client.send(frame(211, 40 + i, "Speed") + frame(202, 60 + i, ""));
            QCOMPARE(client.readFrame(),
                     frame(211, 40 + i,
                           QStringLiteral("{\"tick\":%1,\"state\":\"running\",\"values\":{\"Speed\":0}}").arg(99 + i)));
            QCOMPARE(client.readFrame(), frame(202, 60 + i, "vantor"));
            feed.publish(two.record(std::uint64_t(1 + i), 100 + i, 0.0f, i));
            QCOMPARE(client.readFrame(),
                     frame(213, 31,
                           QStringLiteral("{\"tick\":%1,\"state\":\"running\",\"values\":{\"Gear\":%2},\"update\":7}")
                               .arg(100 + i)
                               .arg(i)));
        }

        // 214 ends the pushes; the connection goes on.
        client.send(frame(214, 32, ""));
        QCOMPARE(client.readFrame(), frame(214, 32, "{\"subscribed\":[],\"state\":\"running\"}"));
        feed.publish(two.record(50, 150, 0.0f, 0));
        client.send(frame(202, 33, ""));
        QCOMPARE(client.readFrame(), frame(202, 33, "vantor"));
    }

    // Samples published while requests pour in: every frame arrives whole,
    // the replies in order, the pushes with rising ticks.
    void pipelinedMixKeepsFramesWhole()
    {
        feed.publish(two.record(1, 1, 0.0f, 0));
        ServerTestClient client(server->serverPort());
        client.send(frame(213, 1, "0;"));
        QVERIFY(!client.readFrame().isEmpty());

        QByteArray burst;
        for (int i = 0; i < 50; ++i)
            burst += frame(207, 1000 + i, "") + frame(211, 2000 + i, "Gear,Speed");
        client.send(burst);
        for (int i = 2; i <= 60; ++i)
            feed.publish(two.record(std::uint64_t(i), i, 1.0f, i));

        int replies = 0;
        int lastTick = 1;
        QElapsedTimer clock;
        clock.start();
        while ((replies < 100 || lastTick < 60) && clock.elapsed() < 10000) {
            const QByteArray f = client.readFrame();
            QVERIFY(!f.isEmpty());
            ProtocolMessage m;
            QVERIFY(m.parse(f));
            QCOMPARE(f.size(), 8 + m.length);
            if (m.command == 213) {
                const int tick = pushedTick(f);
                QVERIFY2(tick > lastTick, f.constData());
                lastTick = tick;
            } else {
                QCOMPARE(m.command, replies % 2 == 0 ? 207 : 211);
                QCOMPARE(m.clientId, (replies % 2 == 0 ? 1000 : 2000) + replies / 2);
                ++replies;
            }
        }
        QCOMPARE(replies, 100);
        QCOMPARE(lastTick, 60);
    }

    // A subscriber that stops reading gets no more frames once 64 KiB are
    // waiting for it: what reaches it afterwards is a small part of
    // what was published, and it gets the newest sample once it reads again.
    void nonReadingSubscriberIsHeldBack()
    {
        feed.publish(largeRecord(1, 1));
        ServerTestClient client(server->serverPort());
        client.send(frame(213, 9, "0;Big"));
        QCOMPARE(client.readFrame(),
                 frame(213, 9, "{\"subscribed\":[\"Big\"],\"unknown\":[],\"hz\":0,\"state\":\"running\"}"));
        client.socket.setReadBufferSize(1); // stops reading

        constexpr int Published = 300; // some 90 MB of frames
        for (int i = 2; i <= Published + 1; ++i) {
            feed.publish(largeRecord(std::uint64_t(i), i));
            turnEventLoop(2);
        }

        client.socket.setReadBufferSize(0);
        int received = 0;
        int lastTick = 1;
        for (QByteArray f = client.readFrame(2000); !f.isEmpty(); f = client.readFrame(2000)) {
            ++received;
            const int tick = pushedTick(f);
            QVERIFY(tick > lastTick);
            lastTick = tick;
        }
        QVERIFY2(received < Published / 2, QByteArray::number(received).constData());

        feed.publish(largeRecord(Published + 2, Published + 2));
        QCOMPARE(pushedTick(client.readFrame()), Published + 2);
    }

    // A subscriber on a slow link (a small receive window) that stops
    // reading: what waits for it, in Vantor and in the system's buffers
    // together, stays within the stated bound, an answer to a request comes
    // behind no more than that, and once it reads again the newest sample
    // reaches it at once.
    void slowReaderBacklogIsBounded()
    {
        constexpr int Count = 100; // frames of some 1.9 KB
        feed.publish(arrayRecord(1, 1, Count));
        ServerTestClient client(server->serverPort());
        client.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        client.send(frame(213, 5, "0;Big"));
        QVERIFY(!client.readFrame().isEmpty());
        client.socket.setReadBufferSize(1); // stops reading

        // Some 2 MB of pushes if every sample went out.
        constexpr int Published = 1000;
        for (int i = 2; i <= Published + 1; ++i) {
            feed.publish(arrayRecord(std::uint64_t(i), i, Count));
            turnEventLoop(1);
        }
        client.send(frame(202, 6, ""));
        client.socket.setReadBufferSize(0);

        qint64 pushedBytes = 0;
        for (;;) {
            const QByteArray f = client.readFrame();
            QVERIFY(!f.isEmpty());
            if (f == frame(202, 6, "vantor"))
                break;
            pushedBytes += f.size();
        }
        // The core's limit counts both Vantor's queue and, where the system
        // tells it, the system's buffer; elsewhere the fixed system buffer
        // (doubled by Linux under Wine) comes on top. The client's own
        // receive buffer holds what was sent already, and one frame may
        // start below the limit.
        qint64 bound = RequestCore::MaxUnsentBytes + 16 * 1024 + 4 * 1024;
#ifdef Q_OS_WIN
        bound += 2 * ClientConnection::SubscriberSendBuffer;
#endif
        QVERIFY2(pushedBytes <= bound, QByteArray::number(pushedBytes).constData());

        feed.publish(arrayRecord(Published + 2, Published + 2, Count));
        QElapsedTimer clock;
        clock.start();
        int tick = 0;
        while (tick != Published + 2 && clock.elapsed() < 1000) {
            const QByteArray f = client.readFrame(1000);
            QVERIFY(!f.isEmpty());
            tick = pushedTick(f);
        }
        QCOMPARE(tick, Published + 2);
    }

    // The feed reads every sample only while a subscription is on: it is
    // told when one starts, and not held to it after 214, a refused 213 or
    // the end of the connection.
    void everySampleWantedOnlyWhileSubscribed()
    {
        feed.publish(two.record(1, 100, 0.0f, 1));
        ServerTestClient client(server->serverPort());
        QTRY_COMPARE(feed.listenerCount(), 1);
        QVERIFY(!feed.everyRecordWanted());

        client.send(frame(213, 1, "x;Gear"));
        QVERIFY(client.readFrame().contains("error"));
        QVERIFY(!feed.everyRecordWanted());

        const int told = feed.wantedChangesTold();
        client.send(frame(213, 2, "0;Gear"));
        QVERIFY(client.readFrame().contains("subscribed"));
        QVERIFY(feed.everyRecordWanted());
        QVERIFY(feed.wantedChangesTold() > told);

        client.send(frame(214, 3, ""));
        QVERIFY(client.readFrame().contains("subscribed"));
        QVERIFY(!feed.everyRecordWanted());

        client.send(frame(213, 4, "0;Gear"));
        QVERIFY(client.readFrame().contains("subscribed"));
        QVERIFY(feed.everyRecordWanted());
        client.close();
        QTRY_COMPARE(feed.listenerCount(), 0);
        QVERIFY(!feed.everyRecordWanted());
    }

    void listenerEndsWithTheConnection()
    {
        ServerTestClient client(server->serverPort());
        QTRY_COMPARE(feed.listenerCount(), 1);
        client.close();
        QTRY_COMPARE(feed.listenerCount(), 0);
    }

private:
    TwoVariables two;
    ManualFeed feed;
    std::unique_ptr<QObject> owner;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<testsupport::StoreSources> sources;
    std::unique_ptr<VantorServer> server;
};

VANTOR_TEST_MAIN(TestSubscriptionPush)
#include "tst_subscriptionpush.moc"
