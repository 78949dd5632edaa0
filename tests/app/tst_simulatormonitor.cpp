// The main window's once-a-second monitor and its telemetry sampler, driven
// tick by tick through a scripted simulator link and desktop.

#include "tests/support/IsolatedTestMain.h"
#include "tests/server/ServerTestClient.h"
#include "tests/app/WindowTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <functional>

using apptest::ScriptedLink;
using apptest::ScriptedWindow;

Q_DECLARE_METATYPE(ScriptedLink::Broadcast)

namespace {
const QByteArray Entry0 = "SessionInfo:Sessions:SessionNum:{0}";
const QByteArray Entry1 = "SessionInfo:Sessions:SessionNum:{1}";
const QByteArray TrackPath = "WeekendInfo:TrackName:";

// The JSON of the 207 (telemetry) or 208 (session info) reply a client
// connecting now gets.
QJsonObject served(quint16 port, int command)
{
    ServerTestClient client(port);
    client.send(QByteArray("@000012;") + QByteArray::number(command) + ";000001;;");
    const QByteArray reply = client.readFrame();
    return QJsonDocument::fromJson(reply.mid(19, reply.size() - 20)).object();
}

// One monitor tick as the desktop and the link make it end.
void prepareTick(ScriptedWindow& w, const QString& kind)
{
    if (kind == "front" || kind == "back") {
        w.desktop.showSimulator(kind == "front");
        w.link.openResult = true;
    } else if (kind == "closed") {
        w.desktop.showSimulator(true);
        w.link.openResult = false;
    } else {
        QCOMPARE(kind, QStringLiteral("gone"));
        w.desktop.hideSimulator();
    }
}

// A practice of an hour with unlimited laps and a twelve-lap race of
// unlimited length, at the Red Bull Ring.
void scriptTwoSessions(ScriptedLink& link)
{
    link.sessionValues[TrackPath] = "spielberg gp";
    link.sessionValues[Entry0 + "SessionType:"] = "Practice";
    link.sessionValues[Entry0 + "SessionLaps:"] = "unlimited";
    link.sessionValues[Entry0 + "SessionTime:"] = "3600.0000 sec";
    link.sessionValues[Entry1 + "SessionType:"] = "Race";
    link.sessionValues[Entry1 + "SessionLaps:"] = "12";
    link.sessionValues[Entry1 + "SessionTime:"] = "unlimited";
    link.sessionValues["DriverInfo:DriverCarFuelKgPerLtr:"] = "0.750";
    link.sessionValues["DriverInfo:DriverCarFuelMaxLtr:"] = "72.000";
    link.sessionValues["DriverInfo:DriverCarMaxFuelPct:"] = "1.000";
}

// The four session labels: time, laps, session type, track.
QStringList shownSession(const ScriptedWindow& w)
{
    return {w.text("label_sessionTime"), w.text("label_laps"), w.text("label_sessionType"),
            w.text("label_trackname")};
}

// Connects one loopback client and waits until the window counts it.
bool connectClient(ScriptedWindow& w, quint16 port, QTcpSocket& socket)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!(w.server() && w.server()->clientConnected()) && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return w.server() && w.server()->clientConnected();
}
} // namespace

class TestSimulatorMonitor : public QObject
{
    Q_OBJECT

private slots:
    void init() { apptest::removeSettingsFile(); }

    void searchesTheSimulatorWindowByItsTitle()
    {
        ScriptedWindow w;
        w.monitorTick();
        QCOMPARE(w.desktop.searchedTitles(), std::vector<std::string>{"iRacing.com Simulator"});
    }

    // Ticks end Not found, Not started or Linked; afterwards the simulator's
    // window is there and in front (so the handler's own focus check passes)
    // and a client asks for macro 3 and key 13: what goes out shows the two
    // flags as the last tick left them.
    void statusAndFlags_data()
    {
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("macroSent");
        QTest::addColumn<bool>("keySent");
        QTest::addColumn<int>("opens");

        QTest::newRow("before the first tick")
            << QStringList() << "iRacing not connected" << false << false << 0;
        // The feed opens the link whether or not the window is there.
        QTest::newRow("no simulator window")
            << QStringList{"gone"} << "iRacing not found" << false << false << 1;
        QTest::newRow("link cannot be opened, retried every tick")
            << QStringList{"closed", "closed"} << "iRacing not startet" << false << false << 2;
        QTest::newRow("linked, simulator in front")
            << QStringList{"front"} << "iRacing founded" << true << true << 1;
        QTest::newRow("linked, another window in front")
            << QStringList{"back"} << "iRacing founded" << true << false << 1;
        QTest::newRow("linked ticks do not open again")
            << QStringList{"front", "front", "back", "front"} << "iRacing founded" << true << true
            << 1;
        QTest::newRow("window gone after linking clears both flags")
            << QStringList{"front", "gone"} << "iRacing not found" << false << false << 1;
        QTest::newRow("window back: the link stayed open")
            << QStringList{"front", "gone", "front"} << "iRacing founded" << true << true << 1;
        QTest::newRow("link opened on a later tick")
            << QStringList{"closed", "front"} << "iRacing founded" << true << true << 2;
    }

    void statusAndFlags()
    {
        QFETCH(QStringList, ticks);
        QFETCH(QString, status);
        QFETCH(bool, macroSent);
        QFETCH(bool, keySent);
        QFETCH(int, opens);

        ScriptedWindow w;
        QVERIFY(w.startServer());
        for (const QString& kind : ticks) {
            prepareTick(w, kind);
            w.monitorTick();
        }
        QCOMPARE(w.status(), status);
        QCOMPARE(w.link.opens, opens);
        QCOMPARE(w.link.closes, 0); // only closing the window closes the link

        w.desktop.showSimulator(true);
        emit w.server()->sigButtonChatClicked(2);
        emit w.server()->sigKeyboardKey(13);
        QCOMPARE(w.link.broadcasts.size(), macroSent ? 1 : 0);
        if (macroSent)
            QCOMPARE(w.link.broadcasts.first(), (ScriptedLink::Broadcast{8, 0, 2}));
        QCOMPARE(int(w.desktop.sentInputs().size()), keySent ? 2 : 0);
    }

    // One sample, then two monitor ticks: the first shows what the record
    // held before it read the session values, the second what it read.
    void labels_data()
    {
        QTest::addColumn<bool>("sample");
        QTest::addColumn<int>("sessionNum");
        QTest::addColumn<QByteArray>("track");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");

        QTest::newRow("nothing read yet")
            << false << 0 << QByteArray("spielberg gp") << QStringList{"/", "0/-1", "n/a", "n/a"}
            << QStringList{"/", "0/-1", "n/a", "n/a"};
        QTest::newRow("practice: an hour, unlimited laps")
            << true << 0 << QByteArray("spielberg gp")
            << QStringList{"00:12:34/", "3/-1", "n/a", "n/a"}
            << QStringList{"00:12:34/01:00", "3/unlimited", "Practice", "spielberg gp"};
        QTest::newRow("race: unlimited length, 12 laps")
            << true << 1 << QByteArray("spielberg gp")
            << QStringList{"00:12:34/", "3/-1", "n/a", "n/a"}
            << QStringList{"00:12:34/", "3/12", "Race", "spielberg gp"};
        QTest::newRow("SessionNum -1: only the track name")
            << true << -1 << QByteArray("spielberg gp")
            << QStringList{"00:12:34/", "3/-1", "n/a", "n/a"}
            << QStringList{"00:12:34/", "3/-1", "n/a", "spielberg gp"};
        QTest::newRow("no such session entry")
            << true << 5 << QByteArray("spielberg gp")
            << QStringList{"00:12:34/", "3/-1", "n/a", "n/a"}
            << QStringList{"00:12:34/", "3/-1", "n/a", "spielberg gp"};
        QTest::newRow("Windows-1252 name")
            << true << 0 << QByteArray("Autodromo P\xe9rez")
            << QStringList{"00:12:34/", "3/-1", "n/a", "n/a"}
            << QStringList{"00:12:34/01:00", "3/unlimited", "Practice",
                           QString::fromUtf8("Autodromo P\xc3\xa9rez")};
        QTest::newRow("UTF-8 name kept")
            << true << 0 << QByteArray("Autodromo P\xc3\xa9rez")
            << QStringList{"00:12:34/", "3/-1", "n/a", "n/a"}
            << QStringList{"00:12:34/01:00", "3/unlimited", "Practice",
                           QString::fromUtf8("Autodromo P\xc3\xa9rez")};
        QTest::newRow("value longer than the buffer")
            << true << 0 << QByteArray(3000, 'x') << QStringList{"00:12:34/", "3/-1", "n/a", "n/a"}
            << QStringList{"00:12:34/01:00", "3/unlimited", "Practice", "n/a"};
        QTest::newRow("blanks after the value stay")
            << true << 0 << QByteArray("spielberg gp  ")
            << QStringList{"00:12:34/", "3/-1", "n/a", "n/a"}
            << QStringList{"00:12:34/01:00", "3/unlimited", "Practice", "spielberg gp  "};
    }

    void labels()
    {
        QFETCH(bool, sample);
        QFETCH(int, sessionNum);
        QFETCH(QByteArray, track);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);

        ScriptedWindow w;
        scriptTwoSessions(w.link);
        w.link.sessionValues[TrackPath] = track;
        w.link.variables = {{"SessionTime", 754.5}, {"SessionNum", sessionNum}, {"RaceLaps", 3}};
        w.link.sampleReady = sample;
        w.desktop.showSimulator(true);

        w.samplerTick();
        w.monitorTick();
        QCOMPARE(shownSession(w), first);
        w.monitorTick();
        QCOMPARE(shownSession(w), second);
    }

    // With SessionNum -1 only the track is read; the sample that changes the
    // session number brings that session's values.
    void sessionNumMinusOneReadsOnlyTheTrack()
    {
        ScriptedWindow w;
        scriptTwoSessions(w.link);
        w.link.variables = {{"SessionNum", -1}, {"RaceLaps", 3}};
        w.desktop.showSimulator(true);
        w.samplerTick();
        w.monitorTick();
        w.monitorTick();
        QCOMPARE(shownSession(w).mid(2), (QStringList{"n/a", "spielberg gp"}));

        w.link.variables = {{"SessionNum", 1}, {"RaceLaps", 3}};
        w.samplerTick();
        w.monitorTick();
        w.monitorTick();
        QCOMPARE(shownSession(w).mid(1), (QStringList{"3/12", "Race", "spielberg gp"}));
    }

    // What the monitor stores, as the server's copy shows it to clients.
    void storedSessionValues_data()
    {
        QTest::addColumn<int>("sessionNum");
        QTest::addColumn<QByteArray>("laps");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QByteArray>("fuelKgPerLtr");
        QTest::addColumn<int>("storedSessionNum");
        QTest::addColumn<int>("storedLaps");
        QTest::addColumn<double>("storedTime");
        QTest::addColumn<QString>("storedType");
        QTest::addColumn<float>("storedKgPerLtr");

        QTest::newRow("seconds with unit, unlimited laps")
            << 0 << QByteArray("unlimited") << QByteArray("600.0000 sec") << QByteArray("0.750")
            << 0 << 32767 << 600.0 << "Practice" << 0.75f;
        QTest::newRow("unlimited time, counted laps")
            << 0 << QByteArray("12") << QByteArray("unlimited") << QByteArray("0.750") << 0 << 12
            << -1.0 << "Practice" << 0.75f;
        QTest::newRow("no numbers") << 0 << QByteArray("many") << QByteArray("soon")
                                    << QByteArray("heavy") << 0 << 0 << 0.0 << "Practice" << 0.0f;
        QTest::newRow("SessionNum -1 keeps session and driver values")
            << -1 << QByteArray("12") << QByteArray("600 sec") << QByteArray("0.750") << -1 << -1
            << -1.0 << "n/a" << 0.0f;
        QTest::newRow("no entry of that number: driver values still read")
            << 7 << QByteArray("12") << QByteArray("600 sec") << QByteArray("0.750") << -1 << -1
            << -1.0 << "n/a" << 0.75f;
    }

    void storedSessionValues()
    {
        QFETCH(int, sessionNum);
        QFETCH(QByteArray, laps);
        QFETCH(QByteArray, time);
        QFETCH(QByteArray, fuelKgPerLtr);
        QFETCH(int, storedSessionNum);
        QFETCH(int, storedLaps);
        QFETCH(double, storedTime);
        QFETCH(QString, storedType);
        QFETCH(float, storedKgPerLtr);

        ScriptedWindow w;
        const quint16 port = w.startServer();
        QVERIFY(port);
        QTcpSocket client;
        QVERIFY(connectClient(w, port, client));

        scriptTwoSessions(w.link);
        w.link.sessionValues[Entry0 + "SessionLaps:"] = laps;
        w.link.sessionValues[Entry0 + "SessionTime:"] = time;
        w.link.sessionValues["DriverInfo:DriverCarFuelKgPerLtr:"] = fuelKgPerLtr;
        w.link.variables = {{"SessionNum", sessionNum}};
        w.desktop.showSimulator(true);

        w.samplerTick(); // the session number, and the session values

        const QJsonObject session = served(port, 208);
        QCOMPARE(session.value("WI.Trackname").toString(), QStringLiteral("spielberg gp"));
        QCOMPARE(session.value("SI.SessionNum").toInt(), storedSessionNum);
        QCOMPARE(session.value("SI.SessionLaps").toInt(), storedLaps);
        QCOMPARE(session.value("SI.SessionTime").toDouble(), storedTime);
        QCOMPARE(session.value("SI.SessionType").toString(), storedType);
        QCOMPARE(float(session.value("DI.DriverCarFuelKgPerLtr").toDouble()), storedKgPerLtr);
        if (sessionNum == 0) {
            QCOMPARE(session.value("DI.DriverCarFuelMaxLtr").toDouble(), 72.0);
            QCOMPARE(session.value("DI.DriverCarMaxFuelPct").toDouble(), 1.0);
        }
    }

    // A value changes only when it is read: a tick without a sample, and a
    // tick on which the paths are gone, keep what was read before.
    void valuesKeepUntilReadAgain()
    {
        ScriptedWindow w;
        scriptTwoSessions(w.link);
        w.link.variables = {{"SessionNum", 1}, {"SessionTime", 10.0}, {"RaceLaps", 2}};
        w.desktop.showSimulator(true);
        w.samplerTick();
        w.monitorTick();
        w.monitorTick();
        const QStringList read = {"00:00:10/", "2/12", "Race", "spielberg gp"};
        const auto shown = [&w] { return shownSession(w); };
        QCOMPARE(shown(), read);

        w.link.sampleReady = false; // no sample: nothing read, nothing sampled
        w.link.variables = {{"SessionNum", 0}, {"SessionTime", 99.0}, {"RaceLaps", 9}};
        w.samplerTick();
        w.monitorTick();
        w.monitorTick();
        QCOMPARE(shown(), read);

        w.link.sampleReady = true;
        w.link.variables = {{"SessionNum", 1}, {"SessionTime", 10.0}, {"RaceLaps", 2}};
        w.link.sessionValues.clear(); // every path missing now
        w.samplerTick();
        w.monitorTick();
        w.monitorTick();
        QCOMPARE(shown(), read);

        w.desktop.hideSimulator(); // the simulator goes: the form keeps its values
        w.monitorTick();
        QCOMPARE(shown(), read);
        QCOMPARE(w.status(), QStringLiteral("iRacing not found"));
    }

    void samplerStoresEachField_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("jsonKey");
        QTest::addColumn<double>("stored");

        QTest::newRow("SessionTime keeps its double") << QByteArray("SessionTime") << 754.123456789
                                                      << "SessionTimeSinceStarted" << 754.123456789;
        QTest::newRow("DisplayUnits 255 is -1")
            << QByteArray("DisplayUnits") << 255.0 << "DisplayUnits" << -1.0;
        QTest::newRow("WeatherType 255 is -1")
            << QByteArray("WeatherType") << 255.0 << "WeatherType" << -1.0;
        QTest::newRow("Skies 255 is -1") << QByteArray("Skies") << 255.0 << "Skies" << -1.0;
        QTest::newRow("Skies 257 is 1") << QByteArray("Skies") << 257.0 << "Skies" << 1.0;
        QTest::newRow("SessionFlags with its top bit set is negative")
            << QByteArray("SessionFlags") << double(0x80000004u) << "SessionFlags" << -2147483644.0;
        QTest::newRow("SessionLapsRemain")
            << QByteArray("SessionLapsRemain") << 32767.0 << "SessionLapsRemain" << 32767.0;
        QTest::newRow("FuelLevel") << QByteArray("FuelLevel") << 60.0 << "FuelLevel" << 60.0;
        QTest::newRow("a variable not published is 0")
            << QByteArray("NotAVariable") << 5.0 << "FuelLevel" << 0.0;
        QTest::newRow("IsOnTrack") << QByteArray("IsOnTrack") << 1.0 << "IsOnTrack" << 1.0;

        // Every variable of the record, read as its type: 7.75 is 7 as an
        // integer and stays 7.75 as a float; 0.5 is true as a flag (and
        // would be false read as an integer); a byte value keeps its low byte.
        const auto asInt = [](const char* name, const char* key) {
            QTest::addRow("%s as an integer", name) << QByteArray(name) << 7.75 << key << 7.0;
        };
        const auto asFloat = [](const char* name) {
            QTest::addRow("%s as a float", name) << QByteArray(name) << 7.75 << name << 7.75;
        };
        const auto asFlag = [](const char* name) {
            QTest::addRow("%s as a flag", name) << QByteArray(name) << 0.5 << name << 1.0;
        };
        const auto asByte = [](const char* name) {
            QTest::addRow("%s as a byte", name) << QByteArray(name) << 257.75 << name << 1.0;
        };
        QTest::newRow("SessionTime as a double")
            << QByteArray("SessionTime") << 7.75 << "SessionTimeSinceStarted" << 7.75;
        asInt("SessionNum", "SessionNum");
        asInt("SessionLapsRemain", "SessionLapsRemain");
        asInt("SessionFlags", "SessionFlags");
        asByte("DisplayUnits");
        asFlag("IsOnTrack");
        asFlag("IsReplayPlaying");
        asInt("PlayerCarPosition", "PlayerCarPosition");
        asInt("PlayerCarClassPosition", "PlayerCarClassPosition");
        asInt("PlayerCarIdx", "PlayerCarIdx");
        asInt("RaceLaps", "RaceLaps");
        for (const char* name :
             {"TrackTempCrew", "AirTemp", "AirDensity", "AirPressure", "WindVel", "WindDir",
              "RelativeHumidity", "FogLevel", "FuelLevel", "FuelLevelPct", "FuelUsePerHour"})
            asFloat(name);
        asByte("WeatherType");
        asByte("Skies");
    }

    void samplerStoresEachField()
    {
        QFETCH(QByteArray, variable);
        QFETCH(double, value);
        QFETCH(QString, jsonKey);
        QFETCH(double, stored);

        ScriptedWindow w;
        const quint16 port = w.startServer();
        QVERIFY(port);
        QTcpSocket client;
        QVERIFY(connectClient(w, port, client));
        w.link.variables = {{variable, value}};
        w.samplerTick();
        const QJsonValue json = served(port, 207).value(jsonKey);
        QCOMPARE(json.isBool() ? double(json.toBool()) : json.toDouble(), stored);
    }

    // Each sample looks the variables up by name: a simulator that publishes
    // them at other places (or stops publishing one) is read right.
    void samplerLooksTheVariablesUpOnEverySample()
    {
        ScriptedWindow w;
        const quint16 port = w.startServer();
        QVERIFY(port);
        QTcpSocket client;
        QVERIFY(connectClient(w, port, client));
        const auto stored = [port](const char* key) {
            return served(port, 207).value(QLatin1String(key)).toDouble();
        };

        w.link.variables = {{"FuelLevel", 60.0}, {"RaceLaps", 4}};
        w.samplerTick();
        QCOMPARE(stored("FuelLevel"), 60.0);
        QCOMPARE(stored("RaceLaps"), 4.0);

        // Published in another order, with more variables before them.
        w.link.variables = {
            {"AirTemp", 21.5}, {"DisplayUnits", 1}, {"FuelLevel", 59.0}, {"RaceLaps", 5}};
        w.samplerTick();
        QCOMPARE(stored("FuelLevel"), 59.0);
        QCOMPARE(stored("RaceLaps"), 5.0);
        QCOMPARE(stored("AirTemp"), 21.5);
        QCOMPARE(stored("DisplayUnits"), 1.0);

        w.link.variables = {{"RaceLaps", 6}}; // fuel no longer published
        w.samplerTick();
        QCOMPARE(stored("FuelLevel"), 0.0);
        QCOMPARE(stored("RaceLaps"), 6.0);
    }

    // A client that connects, asks once and leaves gets the values of now,
    // not those of the last time a client was connected.
    void aNewClientsFirstRequestSeesTheCurrentValues()
    {
        ScriptedWindow w;
        const quint16 port = w.startServer();
        QVERIFY(port);
        for (const double fuel : {60.0, 42.5}) {
            w.link.variables = {{"FuelLevel", fuel}};
            w.samplerTick(); // no client connected
            ServerTestClient client(port);
            QVERIFY(client.isConnected());
            client.send("@000012;207;000001;;");
            const QByteArray reply = client.readFrame();
            const QByteArray json = reply.mid(19, reply.size() - 20);
            QCOMPARE(QJsonDocument::fromJson(json).object().value("FuelLevel").toDouble(), fuel);
            client.close();
            QTRY_VERIFY(!w.server()->clientConnected());
        }
    }

    // The sampler's timer starts with the first Linked tick, with the 1 ms
    // resolution, once; it keeps running when the simulator goes.
    void samplerStartsOnceOnTheFirstLinkedTick()
    {
        ScriptedWindow w;
        w.link.variables = {{"SessionTime", 1.0}};
        for (const char* kind : {"closed", "closed", "gone"}) {
            prepareTick(w, QLatin1String(kind));
            w.monitorTick();
        }
        QCOMPARE(w.desktop.highResolutionBegun, 0);

        prepareTick(w, "front");
        w.monitorTick();
        QCOMPARE(w.desktop.highResolutionBegun, 1);

        // Monitor ticks every 30 ms: a sampler restarted by each of them
        // (100 ms) would never get to take a sample into the labels.
        QElapsedTimer clock;
        clock.start();
        while (w.text("label_sessionTime") != "00:00:01/" && clock.elapsed() < 5000) {
            w.monitorTick();
            QTest::qWait(30);
        }
        QCOMPARE(w.text("label_sessionTime"), QStringLiteral("00:00:01/"));
        QCOMPARE(w.desktop.highResolutionBegun, 1);

        // Still sampling with the window gone: a sample taken then shows
        // once the window is back.
        prepareTick(w, "gone");
        w.monitorTick();
        w.link.variables = {{"SessionTime", 2.0}};
        QVERIFY(w.link.runRound());
        QTest::qWait(1000);
        prepareTick(w, "front");
        w.monitorTick();
        QCOMPARE(w.text("label_sessionTime"), QStringLiteral("00:00:02/"));
        QCOMPARE(w.link.closes, 0);

        QCOMPARE(w.desktop.highResolutionEnded, 0);
        QVERIFY(w.window->close());
        QCOMPARE(w.link.closes, 1);
        QCOMPARE(w.desktop.highResolutionEnded, 1);
        QCOMPARE(w.desktop.highResolutionBegun, 1);
    }

    void closingReleasesTheLinkAlsoWhenNeverLinked()
    {
        ScriptedWindow w;
        QVERIFY(w.window->close());
        QCOMPARE(w.link.closes, 1);
        QCOMPARE(w.desktop.highResolutionEnded, 1);
        QCOMPARE(w.link.opens, 0);
    }
};

VANTOR_TEST_MAIN(TestSimulatorMonitor)
#include "tst_simulatormonitor.moc"
