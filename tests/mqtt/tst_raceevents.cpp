// The MQTT events told between race records: which event, with what, and
// none where nothing happened.

#include "mqtt/RaceEvents.h"
#include "tests/support/IsolatedTestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// What a race record says that the events are made of.
struct Race
{
    bool running = true;
    int tick = 100;
    int num = 1;
    std::string type = "Race";
    const char* flag = "green";
    bool onPitRoad = false;
    int lap = 3;
    double fuel = 20.0;
    std::vector<race::LapEntry> laps{{1, 31.5, 2.0, false}, {2, 30.25, 2.0, true}};
};

std::shared_ptr<const race::RaceRecord> record(const Race& r)
{
    auto rec = std::make_shared<race::RaceRecord>();
    rec->state = r.running ? race::SimState::Running : race::SimState::Gone;
    rec->tick = r.tick;
    rec->sessionState.num = r.num;
    rec->sessionState.type = r.type;
    rec->sessionState.flag = r.flag;
    rec->player.onPitRoad = r.onPitRoad;
    rec->player.lap = r.lap;
    rec->fuel.level = r.fuel;
    rec->laps = std::make_shared<const std::vector<race::LapEntry>>(r.laps);
    return rec;
}

// The events as "kind {json}" lines.
QStringList told(RaceEventTracker& tracker, const Race& r)
{
    QStringList lines;
    for (const RaceEvent& e : tracker.next(*record(r)))
        lines << e.kind + QLatin1Char(' ') + QString::fromUtf8(e.json);
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Race)
Q_DECLARE_METATYPE(std::vector<Race>)

class TestRaceEvents : public QObject
{
    Q_OBJECT

private slots:
    void eventsBetweenRecords_data();
    void eventsBetweenRecords();
};

void TestRaceEvents::eventsBetweenRecords_data()
{
    QTest::addColumn<std::vector<Race>>("records");
    QTest::addColumn<QStringList>("expected"); // from the last record

    const Race base;
    auto later = [](Race r) {
        r.tick += 1;
        return r;
    };

    QTest::newRow("nothing changed") << std::vector<Race>{base, later(base)} << QStringList{};
    QTest::newRow("the first record tells nothing") << std::vector<Race>{base} << QStringList{};

    Race yellow = later(base);
    yellow.flag = "yellow";
    QTest::newRow("flag change") << std::vector<Race>{base, yellow}
                                 << QStringList{R"(flag {"flag":"yellow","previous":"green","tick":101})"};
    Race none = later(base);
    none.flag = nullptr;
    QTest::newRow("flag gone") << std::vector<Race>{base, none}
                               << QStringList{R"(flag {"flag":null,"previous":"green","tick":101})"};

    Race lap = later(base);
    lap.laps.push_back({3, 29.8766, 1.95, true});
    lap.fuel = 18.05;
    lap.lap = 4;
    QTest::newRow("lap completed")
        << std::vector<Race>{base, lap}
        << QStringList{R"(lap {"clean":true,"fuel":18.05,"fuelUsed":1.95,"lap":3,"tick":101,"time":29.877})"};

    // Two laps between the records the bridge saw: both told, in order.
    Race twoLaps = later(base);
    twoLaps.laps.push_back({3, 30.0, 2.0, true});
    twoLaps.laps.push_back({4, 32.0, std::nullopt, false});
    QTest::newRow("two laps between records")
        << std::vector<Race>{base, twoLaps}
        << QStringList{R"(lap {"clean":true,"fuel":20,"fuelUsed":2,"lap":3,"tick":101,"time":30})",
                       R"(lap {"clean":false,"fuel":20,"fuelUsed":null,"lap":4,"tick":101,"time":32})"};

    Race inPit = later(base);
    inPit.onPitRoad = true;
    QTest::newRow("pit entry") << std::vector<Race>{base, inPit}
                               << QStringList{R"(pit {"fuel":20,"lap":3,"pit":"entry","tick":101})"};
    Race outOfPit = later(inPit);
    outOfPit.onPitRoad = false;
    outOfPit.fuel = 28.0;
    QTest::newRow("pit exit") << std::vector<Race>{base, inPit, outOfPit}
                              << QStringList{R"(pit {"fuel":28,"lap":3,"pit":"exit","tick":102})"};

    // A new session: its lap list starts afresh, and its first lap is news.
    Race next = later(base);
    next.num = 2;
    next.type = "Practice";
    next.laps = {};
    QTest::newRow("session change")
        << std::vector<Race>{base, next}
        << QStringList{R"(session {"num":2,"previousNum":1,"previousType":"Race","tick":101,"type":"Practice"})"};
    Race firstOfNext = later(next);
    firstOfNext.laps = {{1, 40.0, 2.5, false}};
    QTest::newRow("first lap of the next session")
        << std::vector<Race>{base, next, firstOfNext}
        << QStringList{R"(lap {"clean":false,"fuel":20,"fuelUsed":2.5,"lap":1,"tick":102,"time":40})"};

    // The session text read after the first samples names the type: no change.
    Race unnamed = base;
    unnamed.type = "";
    QTest::newRow("type learnt") << std::vector<Race>{unnamed, later(base)} << QStringList{};

    // The simulator went and came back: its return is a first record again.
    Race gone = later(base);
    gone.running = false;
    Race back = later(gone);
    back.flag = "yellow";
    back.laps.push_back({3, 30.0, 2.0, true});
    QTest::newRow("back after the simulator went") << std::vector<Race>{base, gone, back} << QStringList{};
    QTest::newRow("nothing while away") << std::vector<Race>{base, gone} << QStringList{};

    // The model counted afresh (a reset to the pits): the lower number is a new lap.
    Race counted = later(base);
    counted.laps = {{1, 31.5, 2.0, false}, {2, 30.25, 2.0, true}, {1, 35.0, 1.0, false}};
    QTest::newRow("lap count went back")
        << std::vector<Race>{base, counted}
        << QStringList{R"(lap {"clean":false,"fuel":20,"fuelUsed":1,"lap":1,"tick":101,"time":35})"};
}

void TestRaceEvents::eventsBetweenRecords()
{
    QFETCH(std::vector<Race>, records);
    QFETCH(QStringList, expected);

    RaceEventTracker tracker;
    QStringList lines;
    for (const Race& r : records)
        lines = told(tracker, r);
    QCOMPARE(lines, expected);
}

VANTOR_TEST_MAIN(TestRaceEvents)
#include "tst_raceevents.moc"
