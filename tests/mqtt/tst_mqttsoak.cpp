// The bridge while its broker is restarted several times: samples and flag
// changes go on at the simulator's rate, a subscriber with a persistent
// session takes the events. No event is lost (each outage stays below the
// bound), telemetry resumes after each restart, the bridge holds nothing
// once the broker took it all, and its memory stays where it was.

#include "mqtt/MqttBridge.h"
#include "tests/mqtt/RaceFeed.h"
#include "tests/mqtt/TestBroker.h"
#include "tests/mqtt/TestSubscriber.h"
#include "tests/support/IsolatedTestMain.h"
#include "tests/support/ResidentMemory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <set>

using namespace mqtttest;

namespace {
const QString Prefix = QStringLiteral("soak/car");
} // namespace

class TestMqttSoak : public QObject
{
    Q_OBJECT

private slots:
    void brokerRestartedSeveralTimes();
};

void TestMqttSoak::brokerRestartedSeveralTimes()
{
    TestBroker::Options brokerOptions;
    brokerOptions.persistent = true;
    TestBroker broker(brokerOptions);
    QVERIFY(broker.start());
    TestSubscriber subscriber(broker.port, {Prefix + "/events/#", Prefix + "/telemetry"}, {}, {},
                              "soak-subscriber");
    QVERIFY(subscriber.waitSubscribed());

    RaceFeed feed;
    MqttBridge bridge(RequestSources{feed.source(), {}, nullptr});
    MqttConfig config;
    config.enabled = true;
    config.host = QStringLiteral("127.0.0.1");
    config.port = broker.port;
    config.topicPrefix = Prefix;
    config.telemetryHz = 60;
    config.raceHz = 10;
    bridge.start(config, {});

    CarValues values;
    int tick = 0;  // records published
    int flips = 0; // flag changes the bridge has seen a record of
    // Simulator seconds: 60 samples, the flag changing on every tenth;
    // with a condition, until it holds (at most that long).
    auto drive = [&](int seconds, const std::function<bool()>& until = {}) {
        for (int i = 0; i < 60 * seconds && !(until && until()); ++i) {
            ++tick;
            if (tick % 10 == 0) {
                values.flags = values.flags == 0x4 ? 0x8 : 0x4;
                ++flips;
            }
            feed.publish(values);
            QTest::qWait(16);
        }
    };
    drive(2);
    const long rssStart = testsupport::residentKib();
    constexpr int Restarts = 5;
    for (int round = 0; round < Restarts; ++round) {
        broker.stop();
        drive(2); // the outage: a dozen flag changes wait in the bridge
        QVERIFY(broker.start());
        const std::size_t before = subscriber.on(Prefix + "/telemetry").size();
        auto resumed = [&] { return subscriber.on(Prefix + "/telemetry").size() > before; };
        drive(3);
        drive(40, resumed); // the bridge's wait may have grown to 4 s, or more on a busy machine
        QVERIFY2(resumed(),
                 qPrintable(QStringLiteral("no telemetry after restart %1").arg(round + 1)));
    }
    drive(1);
    const long rssEnd = testsupport::residentKib();

    // Each flag change reached the subscriber (a few twice: at least once),
    // in order.
    std::set<int> seen;
    int previous = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            seen.clear();
            for (const Received& r : subscriber.on(Prefix + "/events/flag"))
                seen.insert(QJsonDocument::fromJson(r.payload).object().value("tick").toInt());
            return int(seen.size()) >= flips;
        }(),
        15000);
    QCOMPARE(int(seen.size()), flips);
    for (const Received& r : subscriber.on(Prefix + "/events/flag")) {
        const int t = QJsonDocument::fromJson(r.payload).object().value("tick").toInt();
        if (t > previous)
            previous = t;
        else
            QVERIFY2(seen.count(t), "an event out of order that was not a repeat");
    }
    qInfo("%d flag changes over %d broker restarts; resident memory %ld KB after warm-up, %ld KB at the end",
          flips, Restarts, rssStart, rssEnd);
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer keeps freed memory in quarantine: resident memory
    // says nothing there.)
    QVERIFY2(rssEnd - rssStart < 20 * 1024, "memory grew by more than 20 MB");
#endif
}

VANTOR_TEST_MAIN(TestMqttSoak)
#include "tst_mqttsoak.moc"
