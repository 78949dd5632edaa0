// The built vantor (offscreen) with MQTT on in its settings, while the built
// vantor-sim plays its scripted race: the program says "online", publishes
// telemetry and the race record, and tells the player's first whole lap as
// the race record has it (about 30 s into the race), QoS 1, not retained;
// ended, it says "offline".

#include "tests/e2e/ProgramHarness.h"
#include "tests/mqtt/TestBroker.h"
#include "tests/mqtt/TestSubscriber.h"
#include "tests/support/Fixtures.h"
#include "tests/support/IsolatedTestMain.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace mqtttest;

namespace {
const QString Prefix = QStringLiteral("program/car");

QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestMqttProgram : public QObject
{
    Q_OBJECT

private slots:
    void programTellsTheScriptedRace();
};

void TestMqttProgram::programTellsTheScriptedRace()
{
    TestBroker broker;
    QVERIFY(broker.start());
    TestSubscriber live(broker.port, {Prefix + "/#"});
    QVERIFY(live.waitSubscribed());

    e2e::UserFolders folders;
    QVERIFY(folders.isValid());
    const QProcessEnvironment env = folders.environment();
    e2e::Child sim(QStringLiteral(VANTOR_SIM_EXE), {"--race", "--no-window", "--quiet"}, env);
    QVERIFY2(sim.waitForOutput("publishing"), sim.errors().constData());

    const quint16 port = e2e::freePort();
    // The recorded app.ini, so that the start shows no message box.
    const QStringList profile{QStringLiteral(VANTOR_WRITE_PROFILE), folders.path("data/vantor/vantor.ini"),
                              "--port", QString::number(port), "--no-web",
                              "--documents", testsupport::fixturesFolder(),
                              "--set", "mqtt/enabled=true",
                              "--set", "mqtt/host=127.0.0.1",
                              "--set", "mqtt/port=" + QString::number(broker.port),
                              "--set", "mqtt/topicprefix=" + Prefix,
                              "--set", "mqtt/telemetryhz=10",
                              "--set", "mqtt/racehz=1",
                              "--set", "mqtt/homeassistant=false"};
    QCOMPARE(QProcess::execute(QStringLiteral("bash"), profile), 0);
    QProcessEnvironment vantorEnv = env;
    vantorEnv.insert("QT_QPA_PLATFORM", "offscreen");
    auto program = std::make_unique<e2e::Child>(QStringLiteral(VANTOR_EXE), QStringList(), vantorEnv);
    e2e::Child& vantor = *program;
    QVERIFY(vantor.isRunning());

    QVERIFY2(live.waitFor(Prefix + "/status", "online"), vantor.errors().constData());
    QVERIFY(live.waitFor(Prefix + "/telemetry"));
    QVERIFY(live.waitFor(Prefix + "/race"));
    QCOMPARE(object(live.on(Prefix + "/race").back().payload).value("state").toString(),
             QStringLiteral("running"));

    // The script's laps take 30 s; the first whole one is lap 1, clean, on
    // 2 litres (the crossing at the start, lap 0, may come before Vantor looked).
    const auto lapOne = [&] {
        for (const Received& r : live.on(Prefix + "/events/lap"))
            if (object(r.payload).value("lap").toInt() == 1)
                return true;
        return false;
    };
    QVERIFY2(QTest::qWaitFor(lapOne, 60000), vantor.errors().right(2000).constData());
    for (const Received& r : live.on(Prefix + "/events/lap")) {
        QCOMPARE(r.qos, 1);
        QVERIFY(!r.retain);
        const QJsonObject lap = object(r.payload);
        if (lap.value("lap").toInt() != 1)
            continue;
        QVERIFY2(std::abs(lap.value("time").toDouble() - 29.9) < 0.05, r.payload.constData());
        QVERIFY2(std::abs(lap.value("fuelUsed").toDouble() - 2.0) < 0.02, r.payload.constData());
        QVERIFY2(lap.value("clean").toBool(), r.payload.constData());
    }
    // Nothing else happened in the first lap: no pit, flag or session event.
    for (const Received& r : live.all())
        QVERIFY2(!r.topic.contains("/events/") || r.topic.endsWith("/events/lap"), qPrintable(r.topic));

    // Ended as a service manager ends it: "offline".
    program.reset();
    QVERIFY(live.waitFor(Prefix + "/status", "offline"));
}

VANTOR_TEST_MAIN(TestMqttProgram)
#include "tst_mqttprogram.moc"
