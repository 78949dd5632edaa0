// The MQTT bridge against a real Mosquitto broker of the test's own.

#include "mqtt/MqttBridge.h"
#include "protocol/InputGate.h"
#include "raceservice/RaceService.h"
#include "tests/mqtt/RaceFeed.h"
#include "tests/mqtt/TestBroker.h"
#include "tests/mqtt/TestSubscriber.h"
#include "tests/support/IsolatedTestMain.h"
#include "tools/vantor-sim/ScriptedRace.h"

#include <QDir>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <thread>

using namespace mqtttest;

namespace {
const QString Prefix = QStringLiteral("test/car");

QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

MqttConfig plainConfig(quint16 port)
{
    MqttConfig config;
    config.enabled = true;
    config.host = QStringLiteral("127.0.0.1");
    config.port = port;
    config.topicPrefix = Prefix;
    config.telemetryHz = 60;
    config.raceHz = 10;
    return config;
}

// Threads of this process with the name.
int threadsNamed(const QString& name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toUtf8())
            ++count;
    }
    return count;
}

// Waits for the bridge to say it reached the state; the lines it said meanwhile.
bool waitState(QSignalSpy& spy, MqttConnection::State state, int timeoutMs, QString* lines = nullptr)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        for (const QList<QVariant>& call : qAsConst(spy)) {
            if (lines && !lines->contains(call.at(1).toString()))
                *lines += call.at(1).toString() + QLatin1Char('\n');
            if (call.at(0).toInt() == int(state))
                return true;
        }
        QTest::qWait(20);
    }
    return false;
}
} // namespace

class TestMqttBridge : public QObject
{
    Q_OBJECT

private slots:
    void topicsCarryTheirRetainFlags();
    void raceTopicCarriesTheRaceRecord();
    void telemetryPacedBySamples_data();
    void telemetryPacedBySamples();
    void telemetryInOrderAndTheNewestLast();
    void threadRunsOnlyWhileStarted();
    void eventsOfTheScriptedRace();
    void commands_data();
    void commands();
    void tlsWithTheTestsCa_data();
    void tlsWithTheTestsCa();
    void userAndPassword_data();
    void userAndPassword();
    void brokerRestartKeepsEventsUpToTheBound();
    void lastWillWhenTheProgramIsKilled();
};

void TestMqttBridge::topicsCarryTheirRetainFlags()
{
    TestBroker broker;
    QVERIFY(broker.start());
    TestSubscriber live(broker.port, {Prefix + "/#", "homeassistant/#"});
    QVERIFY(live.waitSubscribed());

    RaceFeed feed;
    MqttBridge bridge(RequestSources{feed.source(), {}, nullptr});
    bridge.start(plainConfig(broker.port), {});
    QVERIFY(live.waitFor(Prefix + "/status", "online"));
    for (int i = 0; i < 20; ++i) {
        feed.publish(CarValues{});
        QTest::qWait(20);
    }
    QVERIFY(live.waitFor(Prefix + "/telemetry"));
    QVERIFY(live.waitFor(Prefix + "/race"));
    QVERIFY(live.waitFor(Prefix + "/session"));

    const Received telemetry = live.on(Prefix + "/telemetry").back();
    QCOMPARE(telemetry.qos, 0);
    QCOMPARE(object(telemetry.payload).value("Gear").toInt(), 3);
    QCOMPARE(object(telemetry.payload).value("Speed").toDouble(), 40.0);
    const QJsonObject race = object(live.on(Prefix + "/race").back().payload);
    QCOMPARE(race.value("state").toString(), QStringLiteral("running"));
    QCOMPARE(race.value("session").toObject().value("flag").toString(), QStringLiteral("green"));
    QCOMPARE(race.value("player").toObject().value("position").toInt(), 4);
    QCOMPARE(race.value("fuel").toObject().value("level").toDouble(), 30.0);
    // Telemetry at every sample (60 Hz, here one every 20 ms), the race
    // record at 10 Hz: far fewer.
    const std::size_t telemetryCount = live.on(Prefix + "/telemetry").size();
    const std::size_t raceCount = live.on(Prefix + "/race").size();
    QVERIFY2(raceCount * 2 < telemetryCount,
             qPrintable(QStringLiteral("%1 race, %2 telemetry").arg(raceCount).arg(telemetryCount)));
    // The session once, as it did not change.
    QCOMPARE(live.on(Prefix + "/session").size(), std::size_t(1));
    QCOMPARE(object(live.on(Prefix + "/session").back().payload).value("type").toString(),
             QStringLiteral("Race"));

    // A later subscriber gets what is retained, and only that.
    TestSubscriber late(broker.port, {Prefix + "/#", "homeassistant/#"});
    QVERIFY(late.waitSubscribed());
    QVERIFY(late.waitFor(Prefix + "/status", "online"));
    QVERIFY(late.waitFor(Prefix + "/session"));
    QTest::qWait(300);
    std::size_t discovery = 0;
    for (const Received& r : late.all()) {
        QVERIFY2(r.retain, qPrintable(r.topic));
        QVERIFY2(!r.topic.endsWith("/telemetry") && !r.topic.endsWith("/race") &&
                     !r.topic.contains("/events/"),
                 qPrintable(r.topic));
        if (r.topic.startsWith("homeassistant/")) {
            ++discovery;
            const QJsonObject config = object(r.payload);
            QCOMPARE(config.value("availability_topic").toString(), Prefix + "/status");
            QVERIFY(config.value("state_topic").toString().startsWith(Prefix + "/"));
            QVERIFY(!config.value("unique_id").toString().isEmpty());
        }
    }
    QCOMPARE(discovery, std::size_t(7));

    // A stop says "offline" (retained) itself.
    bridge.stop();
    QVERIFY(live.waitFor(Prefix + "/status", "offline"));
    TestSubscriber after(broker.port, {Prefix + "/status"});
    QVERIFY(after.waitFor(Prefix + "/status", "offline"));
    QVERIFY(after.on(Prefix + "/status").back().retain);
}

void TestMqttBridge::raceTopicCarriesTheRaceRecord()
{
    TestBroker broker;
    QVERIFY(broker.start());
    TestSubscriber live(broker.port, {Prefix + "/race"});
    QVERIFY(live.waitSubscribed());
    RaceFeed feed;
    RaceService race(*feed.source(), race::RaceSettings{});
    race.start();
    RequestSources sources{feed.source(), {}, nullptr};
    sources.race = &race;
    MqttBridge bridge(sources);
    bridge.start(plainConfig(broker.port), {});
    QTest::qWait(300);
    for (int i = 0; i < 30; ++i) {
        feed.publish(CarValues{});
        QTest::qWait(20);
    }
    QVERIFY(live.waitFor(Prefix + "/race"));
    const QJsonObject published = object(live.on(Prefix + "/race").back().payload);
    const QJsonObject model = object(QByteArray::fromStdString(race.latestRace()->json()));
    // The race model's record, all of it (the cars, the fuel model, the deltas).
    QCOMPARE(published.keys(), model.keys());
    QVERIFY(published.contains("cars"));
    QVERIFY(published.contains("delta"));
    bridge.stop();
    race.stop();
}

void TestMqttBridge::telemetryPacedBySamples_data()
{
    QTest::addColumn<int>("hz");
    QTest::addColumn<int>("expected"); // of 60 samples, a second of the simulator's

    QTest::newRow("every sample") << 60 << 60;
    QTest::newRow("every sixth") << 10 << 10;
    QTest::newRow("a rate between") << 25 << 25;
    QTest::newRow("none") << 0 << 0;
}

void TestMqttBridge::telemetryPacedBySamples()
{
    QFETCH(int, hz);
    QFETCH(int, expected);

    TestBroker broker;
    QVERIFY(broker.start());
    TestSubscriber live(broker.port, {Prefix + "/telemetry"});
    QVERIFY(live.waitSubscribed());
    RaceFeed feed(1); // every sample, as the feed reads them for a rate above its resting one
    MqttBridge bridge(RequestSources{feed.source(), {}, nullptr});
    QSignalSpy state(&bridge, &MqttBridge::stateChanged);
    MqttConfig config = plainConfig(broker.port);
    config.telemetryHz = hz;
    bridge.start(config, {});
    QVERIFY(waitState(state, MqttConnection::State::Connected, 5000));
    QTest::qWait(100);
    // Samples unevenly spaced, as a loaded machine delivers them: the rate is
    // the samples', whatever their spacing in time (a clock would take only
    // those at least nearly a period after the last).
    for (int i = 0; i < 60; ++i) {
        feed.publish(CarValues{});
        QTest::qWait(i % 2 ? 25 : 8);
    }
    QTest::qWait(500);
    // Telemetry is newest-wins: a sample the bridge's thread was too late
    // for may go, never more than the rate.
    const int published = int(live.on(Prefix + "/telemetry").size());
    QVERIFY2(published <= expected && published >= expected - 2,
             qPrintable(QStringLiteral("%1 of %2").arg(published).arg(expected)));
}

void TestMqttBridge::telemetryInOrderAndTheNewestLast()
{
    TestBroker broker;
    QVERIFY(broker.start());
    TestSubscriber live(broker.port, {Prefix + "/telemetry"});
    QVERIFY(live.waitSubscribed());
    RaceFeed feed(1);
    MqttBridge bridge(RequestSources{feed.source(), {}, nullptr});
    QSignalSpy state(&bridge, &MqttBridge::stateChanged);
    bridge.start(plainConfig(broker.port), {});
    QVERIFY(waitState(state, MqttConnection::State::Connected, 5000));
    // Samples while the broker has stopped reading: the socket fills, and the
    // messages the feed's thread could send itself give way to the bridge's
    // thread, which keeps the newest. None may overtake an older one, and the
    // last must not be left behind once the broker reads again.
    constexpr int Samples = 40000; // more than the loopback's buffers hold
    broker.pause();
    for (int i = 1; i <= Samples; ++i) {
        CarValues values;
        values.speed = float(i);
        feed.publish(values);
        if (i % 1000 == 0)
            QTest::qWait(1);
    }
    broker.resume();
    const auto speeds = [&live] {
        std::vector<int> all;
        for (const Received& r : live.on(Prefix + "/telemetry"))
            all.push_back(object(r.payload).value("Speed").toInt());
        return all;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!speeds().empty() && speeds().back() == Samples, 20000);
    const std::vector<int> received = speeds();
    for (std::size_t i = 1; i < received.size(); ++i)
        QVERIFY2(received[i] > received[i - 1],
                 qPrintable(QStringLiteral("%1 after %2").arg(received[i]).arg(received[i - 1])));
}

void TestMqttBridge::threadRunsOnlyWhileStarted()
{
    TestBroker broker;
    QVERIFY(broker.start());
    RaceFeed feed;
    MqttBridge bridge(RequestSources{feed.source(), {}, nullptr});
    QTRY_COMPARE(threadsNamed("mqtt"), 0); // a joined thread leaves a moment later
    bridge.start(plainConfig(broker.port), {});
    QVERIFY(threadsNamed("mqtt") >= 1); // the bridge's race model's threads take its name
    bridge.stop();
    QTRY_COMPARE(threadsNamed("mqtt"), 0); // a joined thread leaves a moment later
    // A configuration that cannot be used starts none either.
    MqttConfig bad = plainConfig(broker.port);
    bad.host.clear();
    bridge.start(bad, {});
    QTRY_COMPARE(threadsNamed("mqtt"), 0); // a joined thread leaves a moment later
    bridge.start(plainConfig(broker.port), {});
    QVERIFY(threadsNamed("mqtt") >= 1);
}

void TestMqttBridge::eventsOfTheScriptedRace()
{
    TestBroker broker;
    QVERIFY(broker.start());
    TestSubscriber live(broker.port, {Prefix + "/events/#"});
    QVERIFY(live.waitSubscribed());

    vsim::ScriptedRace script;
    feedtest::ManualFeed feed;
    RaceService race(feed, race::RaceSettings{});
    race.start();
    RequestSources sources{&feed, {}, nullptr};
    sources.race = &race;
    MqttBridge bridge(sources);
    QSignalSpy state(&bridge, &MqttBridge::stateChanged);
    // Events only: the race goes many times faster than the simulator's.
    MqttConfig config = plainConfig(broker.port);
    config.telemetryHz = 0;
    config.raceHz = 0;
    bridge.start(config, {});
    QVERIFY(waitState(state, MqttConnection::State::Connected, 5000));

    // The race as fast as the race model takes it, up to the end of its
    // yellow flag: laps, the pit stop, the yellow. Its records come a tenth
    // of a second of ticks apart, as the feed publishes them while nobody
    // wants every sample (and as the model takes them when the feed reads
    // every sample for the bridge's telemetry).
    const auto layout = std::make_shared<const simlink::Layout>(script.layout());
    const auto text = std::make_shared<const std::string>(script.sessionInfo());
    const int samples = int((vsim::ScriptedRace::YellowTo + 1.0) * vsim::ScriptedRace::TickRate);
    // The session text read before the first sample: records of a simulator
    // not yet running, until the model holds the session.
    std::uint64_t version = 0;
    while (!race.latestRace()->session) {
        auto r = std::make_shared<FeedRecord>();
        r->version = ++version;
        r->linkOpen = true;
        r->sessionText = text;
        feed.publish(std::move(r));
        QVERIFY(version < 500);
        QTest::qWait(10);
    }
    std::vector<QString> truth; // the changes the script made, in order
    bool pit = false, yellow = false;
    const int stride = vsim::ScriptedRace::TickRate / RecordSource::RestingRecordsPerSecond;
    for (int i = 1; i <= samples; ++i) {
        auto r = std::make_shared<FeedRecord>();
        r->version = version + 1;
        r->linkOpen = r->live = true;
        r->tick = i;
        r->tickRate = vsim::ScriptedRace::TickRate;
        r->layout = layout;
        script.nextSample(r->sample);
        if (i % stride != 1)
            continue; // a sample the feed did not read
        ++version;
        r->sessionText = text;
        r->published = FeedRecord::Clock::now();
        feed.publish(std::move(r));
        const vsim::ScriptedRace::Truth& t = script.truth();
        if (i > 1 && t.playerOnPitRoad != pit)
            truth.push_back(QStringLiteral("pit %1 %2").arg(t.playerOnPitRoad ? "entry" : "exit").arg(i));
        if (i > 1 && t.yellow != yellow)
            truth.push_back(QStringLiteral("flag %1 %2").arg(t.yellow ? "yellow" : "green").arg(i));
        pit = t.playerOnPitRoad;
        yellow = t.yellow;
        // Each sample reaches the model before the next (short waits: one
        // of QTest's, 10 ms each, would make the race last minutes).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (race.latestRace()->tick != i && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        QCOMPARE(race.latestRace()->tick, i);
    }
    const std::vector<vsim::ScriptedRace::LapTruth> drove = script.truth().playerLaps;
    QVERIFY(drove.size() >= 5);
    QCOMPARE(truth.size(), std::size_t(4)); // pit entry, pit exit, yellow, green
    // A lap event for each lap of the race record (which also lists the
    // crossing at the start, lap 0, as a lap whose start was not seen).
    const std::vector<race::LapEntry> laps = *race.latestRace()->laps;

    // Every event as QoS 1, not retained, in the order of its ticks.
    const std::size_t expected = laps.size() + truth.size();
    QVERIFY(live.waitCount(Prefix + "/events/lap", laps.size(), 10000));
    QVERIFY(live.waitCount(Prefix + "/events/flag", 2, 10000));
    QTest::qWait(300);
    const std::vector<Received> events = live.all();
    QString all;
    for (const Received& r : events)
        all += r.topic + QLatin1Char(' ') + QString::fromUtf8(r.payload) + QLatin1Char('\n');
    QVERIFY2(events.size() == expected, qPrintable(all));
    int previousTick = 0;
    std::vector<QString> changes;
    std::size_t lapIndex = 0;
    for (const Received& r : events) {
        QVERIFY2(r.qos == 1 && !r.retain, qPrintable(all));
        const QJsonObject e = object(r.payload);
        const int tick = e.value("tick").toInt();
        QVERIFY2(tick >= previousTick, qPrintable(all));
        previousTick = tick;
        if (r.topic == Prefix + "/events/lap") {
            QVERIFY2(e.value("lap").toInt() == laps.at(lapIndex++).lap, qPrintable(all));
            // The laps the script drove: their times, fuel and cleanliness.
            for (const vsim::ScriptedRace::LapTruth& lap : drove) {
                if (lap.lap != e.value("lap").toInt())
                    continue;
                QVERIFY2(std::abs(e.value("time").toDouble() - lap.time) < 0.002, qPrintable(all));
                QVERIFY2(std::abs(e.value("fuelUsed").toDouble() - lap.fuelUsed) < 0.01, qPrintable(all));
                QVERIFY2(e.value("clean").toBool() == lap.clean, qPrintable(all));
            }
        } else if (r.topic == Prefix + "/events/pit") {
            changes.push_back(QStringLiteral("pit %1 %2").arg(e.value("pit").toString()).arg(tick));
        } else if (r.topic == Prefix + "/events/flag") {
            changes.push_back(QStringLiteral("flag %1 %2").arg(e.value("flag").toString()).arg(tick));
        } else {
            QFAIL(qPrintable(all));
        }
    }
    QCOMPARE(lapIndex, laps.size());
    QCOMPARE(changes, truth);
    bridge.stop();
    race.stop();
}

void TestMqttBridge::commands_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("inputFrom");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("reply"); // empty: no result at all
    QTest::addColumn<bool>("acted");

    QTest::newRow("pit fuel") << true << "any" << "pit" << QByteArray(R"({"pit":"fuel","value":20,"id":7})")
                              << "PIT OK" << true;
    QTest::newRow("macro") << true << "any" << "macro" << QByteArray(R"({"macro":3})") << "Button ok"
                           << true;
    QTest::newRow("unknown pit name") << true << "any" << "pit" << QByteArray(R"({"pit":"nitro"})")
                                      << "ERROR:" << false;
    QTest::newRow("macro out of range") << true << "any" << "macro" << QByteArray(R"({"macro":16})")
                                        << "ERROR: macro" << false;
    QTest::newRow("not JSON") << true << "any" << "pit" << QByteArray("fuel 20") << "ERROR: not JSON"
                              << false;
    QTest::newRow("input from no device") << true << "none" << "pit" << QByteArray(R"({"pit":"clear"})")
                                          << "NOT ALLOWED" << false;
    QTest::newRow("commands not accepted") << false << "any" << "pit"
                                           << QByteArray(R"({"pit":"clear"})") << "" << false;
}

void TestMqttBridge::commands()
{
    QFETCH(bool, accepted);
    QFETCH(QString, inputFrom);
    QFETCH(QString, kind);
    QFETCH(QByteArray, message);
    QFETCH(QString, reply);
    QFETCH(bool, acted);

    InputGate gate([inputFrom] { return inputFrom; });

    TestBroker broker;
    QVERIFY(broker.start());
    TestSubscriber live(broker.port, {Prefix + "/cmd/result"});
    QVERIFY(live.waitSubscribed());
    RaceFeed feed;
    MqttBridge bridge(RequestSources{feed.source(), {}, &gate});
    QSignalSpy pit(&bridge, &MqttBridge::sigSimulatorCommand);
    QSignalSpy macro(&bridge, &MqttBridge::sigButtonChatClicked);
    QSignalSpy state(&bridge, &MqttBridge::stateChanged);
    MqttConfig config = plainConfig(broker.port);
    config.commandsAccepted = accepted;
    bridge.start(config, {});
    QVERIFY(waitState(state, MqttConnection::State::Connected, 5000));
    QTest::qWait(200); // the subscription's answer

    TestSubscriber sender(broker.port, {});
    QVERIFY(QProcess::execute("/usr/bin/mosquitto_pub",
                              {"-h", "127.0.0.1", "-p", QString::number(broker.port), "-q", "1", "-t",
                               Prefix + "/cmd/" + kind, "-m", QString::fromUtf8(message)}) == 0);
    if (reply.isEmpty()) {
        QVERIFY(!live.waitFor(Prefix + "/cmd/result", {}, 1500));
    } else {
        QVERIFY(live.waitFor(Prefix + "/cmd/result"));
        const Received result = live.on(Prefix + "/cmd/result").front();
        QVERIFY(!result.retain);
        const QJsonObject answer = object(result.payload);
        QVERIFY2(answer.value("reply").toString().startsWith(reply), result.payload.constData());
        QCOMPARE(answer.value("command").toString(), kind);
        QCOMPARE(answer.value("ok").toBool(), acted);
        if (message.contains("\"id\""))
            QCOMPARE(answer.value("id").toInt(), 7);
    }
    QTest::qWait(50);
    QCOMPARE(pit.size() + macro.size(), acted ? 1 : 0);
    if (acted && kind == "macro")
        QCOMPARE(macro.front().at(0).toInt(), 2); // zero-based, as the TCP server's
}

void TestMqttBridge::tlsWithTheTestsCa_data()
{
    QTest::addColumn<bool>("rightName");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<bool>("verifyName");
    QTest::addColumn<bool>("connects");

    QTest::newRow("right name") << true << true << true << true;
    QTest::newRow("wrong name refused") << false << true << true << false;
    QTest::newRow("wrong name, check off") << false << true << false << true;
    QTest::newRow("unknown authority refused") << true << false << true << false;
}

void TestMqttBridge::tlsWithTheTestsCa()
{
    QFETCH(bool, rightName);
    QFETCH(bool, withCa);
    QFETCH(bool, verifyName);
    QFETCH(bool, connects);

    TestBroker broker(TestBroker::Options{true, {}, {}});
    QVERIFY(broker.start());
    TestSubscriber live(broker.port, {Prefix + "/status"});
    QVERIFY(live.waitSubscribed());
    RaceFeed feed;
    MqttBridge bridge(RequestSources{feed.source(), {}, nullptr});
    QSignalSpy state(&bridge, &MqttBridge::stateChanged);
    MqttConfig config = plainConfig(rightName ? broker.tlsPort : broker.wrongNamePort);
    config.tls = true;
    config.caFile = withCa ? broker.caFile() : QString();
    config.verifyServerName = verifyName;
    bridge.start(config, {});
    QString lines;
    if (connects) {
        QVERIFY(waitState(state, MqttConnection::State::Connected, 8000, &lines));
        QVERIFY(live.waitFor(Prefix + "/status", "online"));
    } else {
        QVERIFY(waitState(state, MqttConnection::State::Retrying, 8000, &lines));
        QVERIFY2(!lines.contains("Connected to"), qPrintable(lines));
        QVERIFY2(lines.contains("(TLS)"), qPrintable(lines));
        QVERIFY(!live.waitFor(Prefix + "/status", "online", 500));
    }
}

void TestMqttBridge::userAndPassword_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("connects");

    QTest::newRow("right password") << "driver" << "s3cret pass" << true;
    QTest::newRow("wrong password") << "driver" << "guess" << false;
    QTest::newRow("no user") << "" << "" << false;
}

void TestMqttBridge::userAndPassword()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, connects);

    TestBroker broker(TestBroker::Options{false, "driver", "s3cret pass"});
    QVERIFY(broker.start());
    RaceFeed feed;
    MqttBridge bridge(RequestSources{feed.source(), {}, nullptr});
    QSignalSpy state(&bridge, &MqttBridge::stateChanged);
    QSignalSpy log(&bridge, &MqttBridge::sigDebugString);
    MqttConfig config = plainConfig(broker.port);
    config.userName = user;
    bridge.start(config, password);
    QString lines;
    QVERIFY(waitState(state, connects ? MqttConnection::State::Connected : MqttConnection::State::Retrying,
                      5000, &lines));
    if (!connects)
        QVERIFY2(lines.contains("not authorised") || lines.contains("refused"), qPrintable(lines));
    // The password is never in a line the bridge says.
    for (const QList<QVariant>& call : qAsConst(log))
        QVERIFY(!call.at(0).toString().contains("s3cret"));
}

void TestMqttBridge::brokerRestartKeepsEventsUpToTheBound()
{
    // The subscriber's session (and what the broker keeps for it) survives
    // the restart, whoever of the two is back first.
    TestBroker::Options persistent;
    persistent.persistent = true;
    TestBroker broker(persistent);
    QVERIFY(broker.start());
    TestSubscriber live(broker.port, {Prefix + "/#"}, {}, {}, "restart-subscriber");
    QVERIFY(live.waitSubscribed());
    RaceFeed feed;
    MqttBridge bridge(RequestSources{feed.source(), {}, nullptr});
    QSignalSpy state(&bridge, &MqttBridge::stateChanged);
    QSignalSpy log(&bridge, &MqttBridge::sigDebugString);
    bridge.start(plainConfig(broker.port), {});
    QVERIFY(waitState(state, MqttConnection::State::Connected, 5000));
    feed.publish(CarValues{});

    broker.stop();
    QVERIFY(waitState(state, MqttConnection::State::Retrying, 5000));
    // More flag changes than the bridge keeps while the broker is away.
    const int changes = int(MqttConnection::EventBound) + 500;
    CarValues values;
    // Paced as the simulator's samples are (faster): the bridge sees each.
    for (int i = 0; i < changes; ++i) {
        values.flags = i % 2 ? 0x4 : 0x8;
        feed.publish(values);
        QTest::qWait(2);
    }
    QTest::qWait(200);
    const int lastTick = (changes + 1) * RaceFeed::TicksApart;

    state.clear();
    QVERIFY(broker.start());
    // The bridge's wait has grown with the outage: at most 30 s.
    QVERIFY(waitState(state, MqttConnection::State::Connected, 45000));
    QVERIFY(live.waitCount(Prefix + "/events/flag", MqttConnection::EventBound, 20000));
    QTest::qWait(300);
    const std::vector<Received> flags = live.on(Prefix + "/events/flag");
    QCOMPARE(flags.size(), std::size_t(MqttConnection::EventBound));
    int previous = 0;
    for (const Received& r : flags) {
        const int tick = object(r.payload).value("tick").toInt();
        QVERIFY2(tick > previous, r.payload.constData()); // in order, none twice
        previous = tick;
    }
    QCOMPARE(previous, lastTick); // the newest kept, the oldest dropped
    bool dropLogged = false;
    for (const QList<QVariant>& call : qAsConst(log))
        dropLogged = dropLogged || call.at(0).toString().contains("the oldest are dropped");
    QVERIFY(dropLogged);

    // Retained again on the fresh broker, and telemetry goes on.
    QVERIFY(live.waitFor(Prefix + "/status", "online"));
    for (int i = 0; i < 10; ++i) {
        feed.publish(values);
        QTest::qWait(20);
    }
    QVERIFY(live.waitFor(Prefix + "/telemetry"));
}

void TestMqttBridge::lastWillWhenTheProgramIsKilled()
{
    TestBroker broker;
    QVERIFY(broker.start());
    TestSubscriber live(broker.port, {Prefix + "/status"});
    QVERIFY(live.waitSubscribed());
    ChildProcess client;
    std::string error;
    QVERIFY2(client.startCapturing({MQTT_WILL_CLIENT, "127.0.0.1", std::to_string(broker.port),
                                    Prefix.toStdString()}, &error), error.c_str());
    QVERIFY(client.waitForLine("connected", std::chrono::seconds(10)));
    QVERIFY(live.waitFor(Prefix + "/status", "online"));
    client.signal(SIGKILL);
    QVERIFY(live.waitFor(Prefix + "/status", "offline"));
    TestSubscriber late(broker.port, {Prefix + "/status"});
    QVERIFY(late.waitFor(Prefix + "/status", "offline"));
    QVERIFY(late.on(Prefix + "/status").back().retain);
}

VANTOR_TEST_MAIN(TestMqttBridge)
#include "tst_mqttbridge.moc"
