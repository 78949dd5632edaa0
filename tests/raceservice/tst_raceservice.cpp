/*
 * Tests the way of race records from the feed to a client in two halves. In the first, a real
 * RaceService listens to a feed that the test publishes to by hand, and the tests watch its latest
 * record, its listeners and its log. In the second, a real RequestCore answers and pushes from a
 * race source set by hand, with no service or threads involved. The service works on other threads
 * than the test, so the first half waits for a condition with a time limit before it compares, and
 * state shared with callbacks is atomic or locked.
 */
#include "raceservice/RaceService.h"
#include "protocol/RequestCore.h"
#include "server/TcpReply.h"
#include "telemetry/LayoutWriter.h"
#include "tests/feed/FeedTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <mutex>

namespace {

// A race sample: the player's car and its fuel, with the lap share rising.
struct RaceSamples
{
    // One layout is shared by all the records, as it does not change from sample to sample.
    std::shared_ptr<const simlink::Layout> layout;
    RaceSamples()
    {
        telemetry::LayoutBuilder b(60);
        b.add("SessionTime", telemetry::VarType::Double);
        b.add("SessionNum", telemetry::VarType::Int);
        b.add("PlayerCarIdx", telemetry::VarType::Int);
        b.add("LapDistPct", telemetry::VarType::Float);
        b.add("FuelLevel", telemetry::VarType::Float);
        layout = std::make_shared<const simlink::Layout>(b.finish());
    }

    // Everything that changes follows from the version: version 60 has tick 60, session time 1.0
    // s, lap share 0.060 and 39.94 in the tank. The link counts as open even when live is false,
    // so the two states can be told apart.
    std::shared_ptr<const FeedRecord> record(std::uint64_t version, std::shared_ptr<const std::string> text,
                                             bool live = true) const
    {
        auto r = std::make_shared<FeedRecord>();
        r->version = version;
        r->linkOpen = true;
        r->live = live;
        r->tick = int(version);
        r->tickRate = 60;
        r->layout = layout;
        // The buffer is zeroed first, so a variable in the layout that is not stored below, such
        // as SessionNum, reads as 0.
        r->sample.assign(std::size_t(layout->header.bufLen), 0);
        store(*r, "SessionTime", double(version) / 60.0);
        store(*r, "PlayerCarIdx", 1);
        // Wraps every 1000 versions: 999 gives 0.999 and 1000 gives 0 again, as when a car crosses
        // the line.
        store(*r, "LapDistPct", 0.001 * double(version % 1000));
        store(*r, "FuelLevel", 40.0 - 0.001 * double(version));
        r->sessionText = std::move(text);
        // The same in all records, also when a test switches to another text, so here only the
        // text itself shows the change.
        r->sessionUpdate = 1;
        return r;
    }

private:
    void store(FeedRecord& r, const char* name, double value) const
    {
        // The name must be one that the constructor added, because the result of find() is
        // dereferenced at once.
        telemetry::storeValue(r.sample.data(), r.sample.size(), *layout->find(name), 0, value);
    }
};

std::shared_ptr<const std::string> sessionText(const std::string& driver)
{
    // The driver's name goes in unquoted, so a test can pass one with an apostrophe. Tests make
    // the text once and share the pointer among many records.
    return std::make_shared<const std::string>(
        "---\nWeekendInfo:\n TrackDisplayName: Test Ring\n TrackLength: 3.00 km\n"
        "DriverInfo:\n DriverCarIdx: 1\n Drivers:\n - CarIdx: 1\n   UserName: " + driver +
        "\n   CarNumber: \"9\"\n...\n");
}

// Polls every 2 ms until the predicate holds, and gives up after ms milliseconds. The predicate is
// tried at least once. No event loop runs meanwhile, so queued Qt signals are not delivered during
// the wait.
template <typename Predicate>
bool waitFor(Predicate done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// Collects the service's log lines. The lock is needed because the service may log from a thread
// of its own while the test reads; all() returns a copy, so the caller can go through it without
// the lock.
class Log
{
public:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

class QuietSink final : public CommandSink
{
public:
    void logLine(const QString&, int) override {}
    void chatMacro(int) override {}
    void keyPress(int) override {}
    void simulatorCommand(int, int, int) override {}
};

// A race source a test sets by hand.
class ManualRace final : public RaceSource
{
public:
    std::shared_ptr<const race::RaceRecord> latestRace() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return record;
    }
    // Swaps the pointer and leaves the old record untouched, so a reader that still holds it keeps
    // a consistent one.
    void set(std::shared_ptr<const race::RaceRecord> next)
    {
        std::lock_guard<std::mutex> lock(mutex);
        record = std::move(next);
    }

private:
    mutable std::mutex mutex;
    // Starts with a default record and not with null, so there is something to answer before the
    // first set(); its state reads "never".
    std::shared_ptr<const race::RaceRecord> record = std::make_shared<race::RaceRecord>();
};

// A request core answering from a race source set by hand.
struct RaceCore
{
    // The order of the members matters: core is built with references to the two above it, so they
    // must be constructed before it and destroyed after it.
    ManualRace races;
    QuietSink sink;
    RequestCore core{nullptr, sink, options(&races)};

    static RequestCore::Options options(const RaceSource* race)
    {
        RequestCore::Options o;
        o.race = race;
        return o;
    }
};

// Makes a new record on each call, so every set() in the tests hands over a distinct one.
std::shared_ptr<const race::RaceRecord> raceAt(std::int32_t tick)
{
    auto r = std::make_shared<race::RaceRecord>();
    r->state = race::SimState::Running;
    r->tick = tick;
    return r;
}

} // namespace

class TestRaceService : public QObject
{
    Q_OBJECT

private slots:
    // Follows one service through its life: before the start, first record, parsed session,
    // simulator gone, listener removed, stopped twice.
    void recordsFollowTheFeedWithTheParsedSession()
    {
        const RaceSamples samples;
        // Feed and log are declared before the service, so they are destroyed after it and outlast
        // its use of them.
        feedtest::ManualFeed feed;
        Log log;
        RaceService service(feed, {}, [&log](const std::string& line) { log.add(line); });
        QCOMPARE(int(service.latestRace()->state), int(race::SimState::Never));
        service.start();
        QCOMPARE(feed.listenerCount(), 1);

        std::atomic<int> told{0};
        const int listener = service.addRaceListener([&told] { ++told; });
        const auto text = sessionText("Ann O'Neil");
        feed.publish(samples.record(1, text));
        // Publishing does not mean that the record is ready on return, hence the wait. The
        // listener gets a wait of its own, since it may be told only after the record can be seen.
        QVERIFY(waitFor([&] { return service.latestRace()->tick == 1; }));
        QVERIFY(waitFor([&] { return told.load() >= 1; }));
        QCOMPARE(int(service.latestRace()->state), int(race::SimState::Running));
        // The session arrives from its own thread, the next sample takes it.
        for (std::uint64_t v = 2; !service.latestRace()->session && v < 2000; ++v) {
            // Each round offers a new sample that can take the session. The bound of 2000 makes a
            // session that never arrives fail at the check below instead of hanging the test.
            feed.publish(samples.record(v, text));
            QThread::msleep(1);
        }
        const auto rec = service.latestRace();
        QVERIFY(rec->session);
        QCOMPARE(QString::fromStdString(rec->session->track.name), QStringLiteral("Test Ring"));
        QCOMPARE(QString::fromStdString(rec->json()).contains("\"name\":\"Ann O'Neil\""), true);
        QVERIFY(log.all().empty());

        // The simulator goes: the record says so and keeps the last values.
        const std::uint64_t gone = rec->tick + 1000;
        // The tick jumps by 1000, which sets it apart from the record just read, and by the wrap
        // in record() leaves the lap share where it was. Only the live flag tells the service that
        // the simulator is gone.
        feed.publish(samples.record(gone, text, false));
        QVERIFY(waitFor([&] { return service.latestRace()->tick == int(gone); }));
        QCOMPARE(int(service.latestRace()->state), int(race::SimState::Gone));
        QVERIFY(service.latestRace()->fuel.level);

        // The count is read after the removal, so earlier calls are already in it. Waiting for the
        // next record gives the service the occasion to call the listener; without that wait, the
        // comparison would prove nothing.
        service.removeRaceListener(listener);
        const int toldBefore = told.load();
        feed.publish(samples.record(gone + 1, text, false));
        QVERIFY(waitFor([&] { return service.latestRace()->tick == int(gone + 1); }));
        QCOMPARE(told.load(), toldBefore);

        // After the stop the feed must hold no listener, or it would go on calling into the
        // service.
        service.stop();
        QCOMPARE(feed.listenerCount(), 0);
        service.stop(); // twice is fine
    }

    // The model needs every sample only while a race reader wants every
    // record; the feed is told of each change of that.
    void asksForEverySampleOnlyWhileAReaderDoes_data()
    {
        QTest::addColumn<int>("kind"); // 0 none, 1 plain, 2 with a flag
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("no race reader") << 0 << false << false;
        QTest::newRow("a plain race listener") << 1 << false << true;
        QTest::newRow("a reader not subscribed") << 2 << false << false;
        QTest::newRow("a subscribed reader") << 2 << true << true;
    }
    void asksForEverySampleOnlyWhileAReaderDoes()
    {
        QFETCH(int, kind);
        QFETCH(bool, flag);
        QFETCH(bool, wanted);
        feedtest::ManualFeed feed;
        RaceService service(feed, {});
        service.start();
        // The service is given the flag, not only its value at registration: the test flips it
        // later and expects a different answer.
        std::atomic<bool> subscribed{flag};
        int listener = 0;
        if (kind == 1)
            listener = service.addRaceListener([] {});
        else if (kind == 2)
            listener = service.addRaceListenerWhile([] {}, subscribed);
        QCOMPARE(feed.everyRecordWanted(), wanted);

        if (kind == 2) {
            // The reader subscribes or ends its subscription, and says so.
            const int told = feed.wantedChangesTold();
            // Changing the flag tells nobody, so the reader has to call wantedChanged(), which
            // must reach the feed exactly once.
            subscribed = !flag;
            service.wantedChanged();
            QCOMPARE(feed.everyRecordWanted(), !wanted);
            QCOMPARE(feed.wantedChangesTold(), told + 1);
        }
        if (kind != 0)
            service.removeRaceListener(listener);
        // Once its reader is gone the service asks for nothing, whatever the flag was last set to.
        QCOMPARE(feed.everyRecordWanted(), false);
        service.stop();
    }

    void badTextKeepsTheLastGoodSessionAndLogsOnce()
    {
        const RaceSamples samples;
        feedtest::ManualFeed feed;
        Log log;
        RaceService service(feed, {}, [&log](const std::string& line) { log.add(line); });
        service.start();
        const auto good = sessionText("First Driver");
        std::uint64_t v = 1;
        // Publishes the good text until the service has a session, at most about 3000 times.
        // Afterwards v is the next unused version, so the ticks keep rising through the rest of
        // the test.
        do {
            feed.publish(samples.record(v++, good));
            QThread::msleep(1);
        } while (!service.latestRace()->session && v < 3000);
        QVERIFY(service.latestRace()->session);

        // The flow sequence opened with a bracket is never closed, so this is not valid YAML.
        const auto bad = std::make_shared<const std::string>("DriverInfo:\n Drivers: [\n  - : :\n");
        // The first batch brings the failure into the log. The second repeats the very same text
        // after that, so a service that tried it again would log a second line.
        for (int i = 0; i < 200; ++i)
            feed.publish(samples.record(v++, bad));
        QVERIFY(waitFor([&] { return !log.all().empty(); }));
        for (int i = 0; i < 200; ++i)
            feed.publish(samples.record(v++, bad));
        // v has already moved on, so the last record published has version v - 1.
        QVERIFY(waitFor([&] { return service.latestRace()->tick == int(v - 1); }));
        // Leaves time for an unwanted second line, which could come from the parsing thread after
        // the last record is out.
        QThread::msleep(50);
        const std::vector<std::string> lines = log.all();
        QCOMPARE(int(lines.size()), 1);
        QVERIFY2(lines[0].find("(Race) - Session text not read") == 0, lines[0].c_str());
        const auto rec = service.latestRace();
        QVERIFY(rec->session);
        QCOMPARE(QString::fromStdString(rec->session->drivers.at(0).name), QStringLiteral("First Driver"));
    }

    // Starts and destroys a service 20 times while another thread publishes without pause, to meet
    // the moments when a sample arrives during start or shutdown. stop() is not called here: the
    // destructor alone must take the listener off the feed, as the count at the end shows.
    void stopsWhileTheFeedPublishes()
    {
        const RaceSamples samples;
        feedtest::ManualFeed feed;
        std::atomic<bool> running{true};
        const auto text = sessionText("X");
        std::thread publisher([&] {
            for (std::uint64_t v = 1; running; ++v)
                feed.publish(samples.record(v, text));
        });
        for (int round = 0; round < 20; ++round) {
            RaceService service(feed, {});
            service.start();
            QThread::msleep(2);
        }
        // The thread uses the feed, samples and text by reference, so it must be joined before
        // they go. Destroying a std::thread that is still joinable would also end the program.
        running = false;
        publisher.join();
        QCOMPARE(feed.listenerCount(), 0);
    }

    // Walks through the commands from one client's side: 217 asks for the latest record once, 219
    // subscribes to records as they come, and 214 ends the subscription.
    void codes217And219ThroughTheRequestCore()
    {
        RaceCore served;
        ManualRace& races = served.races;
        RequestCore& core = served.core;

        // A missing answer becomes empty bytes, which parse to an empty object, so the comparison
        // below fails cleanly instead of reading an empty optional.
        QByteArray reply = tcpAnswer(core, 217, 4, QString()).value_or(QByteArray());
        QCOMPARE(QJsonDocument::fromJson(reply).object().value("state").toString(), QStringLiteral("never"));
        races.set(raceAt(100));
        reply = tcpAnswer(core, 217, 4, QString()).value_or(QByteArray());
        QCOMPARE(QJsonDocument::fromJson(reply).object().value("tick").toInt(), 100);

        // Before a subscription nothing is pushed.
        QVERIFY(!core.pushRace(0));
        QVERIFY(!core.subscribed());
        reply = tcpAnswer(core, 219, 4, QStringLiteral("0")).value_or(QByteArray());
        // A rate of 0 sets no minimum gap: the records 101 and 102 below are both pushed without a
        // pause between them.
        QCOMPARE(reply, QByteArray("{\"race\":true,\"hz\":0}"));
        QVERIFY(core.subscribed());
        QVERIFY(!core.pushRace(0)); // only records after the subscription
        races.set(raceAt(101));
        std::optional<RequestCore::Push> push = core.pushRace(0);
        QVERIFY(push);
        QCOMPARE(push->command, 219);
        QCOMPARE(push->clientId, 4);
        QCOMPARE(QJsonDocument::fromJson(push->reply.body).object().value("tick").toInt(), 101);
        QVERIFY(!core.pushRace(0)); // the same record once
        // A transport that does not drain gets nothing new.
        races.set(raceAt(102));
        // One byte over the limit is enough to hold the push back. The record is not lost: the
        // next call, with nothing unsent, delivers it.
        QVERIFY(!core.pushRace(RequestCore::MaxUnsentBytes + 1));
        QVERIFY(core.pushRace(0));

        // 214 ends it.
        tcpAnswer(core, 214, 4, QString());
        QVERIFY(!core.subscribed());
        races.set(raceAt(103));
        QVERIFY(!core.pushRace(0));
    }

    void raceRateLimit()
    {
        RaceCore served;
        ManualRace& races = served.races;
        RequestCore& core = served.core;
        // 5 a second means at least 1000 / 5 = 200 ms between pushes. The first goes out at once;
        // the second is refused, stays due, and goes out after the sleep of 210 ms without a new
        // record being set.
        tcpAnswer(core, 219, 1, QStringLiteral("5"));
        races.set(raceAt(1));
        QVERIFY(core.pushRace(0));
        races.set(raceAt(2));
        QVERIFY(!core.pushRace(0)); // 200 ms have not passed
        QThread::msleep(210);
        QVERIFY(core.pushRace(0));
    }

    void badRaceSubscriptions_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("empty") << QString();
        QTest::newRow("words") << QStringLiteral("fast");
        QTest::newRow("negative") << QStringLiteral("-1");
        QTest::newRow("too often") << QStringLiteral("1001");
        QTest::newRow("with names") << QStringLiteral("10;Speed");
    }

    // A refused payload must be answered with an error and leave no subscription behind. The rows
    // give the limits: no negative rate, none as high as 1001, and no list of names after the
    // rate.
    void badRaceSubscriptions()
    {
        QFETCH(QString, payload);
        QuietSink sink;
        RequestCore core(nullptr, sink, {});
        const QByteArray reply = tcpAnswer(core, 219, 1, payload).value_or(QByteArray());
        QVERIFY2(QJsonDocument::fromJson(reply).object().contains("error"), reply.constData());
        QVERIFY(!core.subscribed());
    }
};

// Provides a main() with an application object but no GUI, so the tests need no display. The moc
// file is included because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestRaceService)
#include "tst_raceservice.moc"
