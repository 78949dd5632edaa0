/*
 * Checks how a SimSnapshot turns into two JSON replies, one for telemetry and one for session
 * info. A test leaves a snapshot fresh or sets fields in it, then passes telemetryJson() or
 * sessionInfoJson() through jsonReplyText(). The fresh replies are compared whole, while the
 * conversion rows look for one member line among those that memberLines() cuts out. A new member
 * therefore has to be added to the expected fresh text and to the member count in
 * keyOrderIsByCharacterCode().
 */
#include "tests/support/IsolatedTestMain.h"
#include "feed/SimSnapshot.h"

#include <QJsonDocument>
#include <functional>

using SnapshotSetter = std::function<void(SimSnapshot&)>;
// Lets QTest keep the setter in a data column, which stores its values by meta type. The macro has
// to stand at global scope, before the first addColumn or QFETCH with this type.
Q_DECLARE_METATYPE(SnapshotSetter)

class TestSimSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void freshRecordTexts_data();
    void freshRecordTexts();
    void conversions_data();
    void conversions();
    void nonAsciiTrackNameIsUtf8();
    void keyOrderIsByCharacterCode();
    void copyIsIndependent();
};

namespace {
// The whole reply of an untouched snapshot: keys sorted, four blanks of indent, a newline after
// the brace. Most numbers start at 0, but SessionNum and SessionTimeSinceStarted start at -1, so
// "no session yet" differs from session 0 or time 0.
const char* const FreshTelemetry = "{\n"
                                   "    \"AirDensity\": 0,\n"
                                   "    \"AirPressure\": 0,\n"
                                   "    \"AirTemp\": 0,\n"
                                   "    \"DisplayUnits\": 0,\n"
                                   "    \"FogLevel\": 0,\n"
                                   "    \"FuelLevel\": 0,\n"
                                   "    \"FuelLevelPct\": 0,\n"
                                   "    \"FuelUsePerHour\": 0,\n"
                                   "    \"IsOnTrack\": false,\n"
                                   "    \"IsReplayPlaying\": false,\n"
                                   "    \"PlayerCarClassPosition\": 0,\n"
                                   "    \"PlayerCarIdx\": 0,\n"
                                   "    \"PlayerCarPosition\": 0,\n"
                                   "    \"RaceLaps\": 0,\n"
                                   "    \"RelativeHumidity\": 0,\n"
                                   "    \"SessionFlags\": 0,\n"
                                   "    \"SessionLapsRemain\": 0,\n"
                                   "    \"SessionNum\": -1,\n"
                                   "    \"SessionTimeSinceStarted\": -1,\n"
                                   "    \"Skies\": 0,\n"
                                   "    \"TrackTempCrew\": 0,\n"
                                   "    \"WeatherType\": 0,\n"
                                   "    \"WindDir\": 0,\n"
                                   "    \"WindVel\": 0\n"
                                   "}\n";

// Here the laps, number and time of the session start at -1 and the texts at "n/a", while the fuel
// values start at 0.
const char* const FreshSessionInfo = "{\n"
                                     "    \"DI.DriverCarFuelKgPerLtr\": 0,\n"
                                     "    \"DI.DriverCarFuelMaxLtr\": 0,\n"
                                     "    \"DI.DriverCarMaxFuelPct\": 0,\n"
                                     "    \"SI.SessionLaps\": -1,\n"
                                     "    \"SI.SessionNum\": -1,\n"
                                     "    \"SI.SessionTime\": -1,\n"
                                     "    \"SI.SessionType\": \"n/a\",\n"
                                     "    \"WI.Trackname\": \"n/a\"\n"
                                     "}\n";

QString telemetryText(const SimSnapshot& s)
{
    return jsonReplyText(s.telemetryJson());
}
QString sessionText(const SimSnapshot& s)
{
    return jsonReplyText(s.sessionInfoJson());
}

// The member lines of an indented text, without indent and trailing comma.
QStringList memberLines(const QString& text)
{
    // The reply ends in a newline, so a plain split would leave an empty last piece. Skipping
    // empty parts makes "}" the last line, which removeLast() below relies on.
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    lines.removeFirst(); // "{"
    lines.removeLast();  // "}"
    for (QString& line : lines) {
        line = line.trimmed();
        // Only a comma at the very end separates members. One inside a text value is followed by
        // the closing quote and stays.
        if (line.endsWith(','))
            line.chop(1);
    }
    return lines;
}
} // namespace

void TestSimSnapshot::freshRecordTexts_data()
{
    QTest::addColumn<bool>("telemetry");
    QTest::addColumn<QString>("expected");
    QTest::newRow("telemetry") << true << QString::fromLatin1(FreshTelemetry);
    QTest::newRow("session info") << false << QString::fromLatin1(FreshSessionInfo);
}

void TestSimSnapshot::freshRecordTexts()
{
    QFETCH(bool, telemetry);
    QFETCH(QString, expected);
    const SimSnapshot fresh;
    const QString text = telemetry ? telemetryText(fresh) : sessionText(fresh);
    QCOMPARE(text, expected);
    QVERIFY(text.endsWith(QLatin1String("}\n")));
}

// Each row sets one field and names the member line it must give.
void TestSimSnapshot::conversions_data()
{
    using Setter = SnapshotSetter;
    QTest::addColumn<Setter>("set");
    QTest::addColumn<bool>("telemetry");
    QTest::addColumn<QString>("line");

    // The float nearest to 0.1 is widened to double and written with the digits that double needs,
    // so the reply shows 0.10000000149011612 and not 0.1. Rounding it to float precision first
    // would change what clients read.
    QTest::newRow("float widened exactly")
        << Setter([](SimSnapshot& s) { s.FuelLevel = 0.1f; }) << true
        << QStringLiteral("\"FuelLevel\": 0.10000000149011612");
    // 0.75 is a sum of powers of two (1/2 + 1/4), so float and double hold it alike and no extra
    // digits appear.
    QTest::newRow("session float widened exactly")
        << Setter([](SimSnapshot& s) { s.DriverInfo.DriverCarFuelKgPerLtr = 0.75f; }) << false
        << QStringLiteral("\"DI.DriverCarFuelKgPerLtr\": 0.75");
    QTest::newRow("float with long expansion")
        << Setter([](SimSnapshot& s) { s.DriverInfo.DriverCarFuelMaxLtr = 0.7f; }) << false
        << QStringLiteral("\"DI.DriverCarFuelMaxLtr\": 0.699999988079071");
    // The field is SessionTime but its key is SessionTimeSinceStarted. The other SessionTime, the
    // one in SessionInfo, goes out as SI.SessionTime.
    QTest::newRow("double kept") << Setter([](SimSnapshot& s) { s.SessionTime = 1234.5; }) << true
                                 << QStringLiteral("\"SessionTimeSinceStarted\": 1234.5");
    // JSON output drops the fraction of a whole double: 3600.0 is written as 3600, not 3600.0.
    QTest::newRow("whole double without fraction")
        << Setter([](SimSnapshot& s) { s.SessionInfo.SessionTime = 3600.0; }) << false
        << QStringLiteral("\"SI.SessionTime\": 3600");
    // A byte field has to come out as a signed number: neither as a character nor as 255, which
    // the same bits give when read unsigned. The rows for -128 and 127 cover both ends of the
    // range.
    QTest::newRow("signed byte -1") << Setter([](SimSnapshot& s) { s.DisplayUnits = -1; }) << true
                                    << QStringLiteral("\"DisplayUnits\": -1");
    QTest::newRow("signed byte 1") << Setter([](SimSnapshot& s) { s.DisplayUnits = 1; }) << true
                                   << QStringLiteral("\"DisplayUnits\": 1");
    QTest::newRow("signed byte -128") << Setter([](SimSnapshot& s) { s.Skies = -128; }) << true
                                      << QStringLiteral("\"Skies\": -128");
    QTest::newRow("signed byte 127") << Setter([](SimSnapshot& s) { s.WeatherType = 127; }) << true
                                     << QStringLiteral("\"WeatherType\": 127");
    QTest::newRow("bool true, not 1") << Setter([](SimSnapshot& s) { s.IsOnTrack = true; }) << true
                                      << QStringLiteral("\"IsOnTrack\": true");
    // With only the top bit set, 0x80000000 is -2147483648 as a signed 32-bit value, and the reply
    // keeps that sign instead of writing 2147483648.
    QTest::newRow("flag bits as signed int")
        << Setter([](SimSnapshot& s) { s.SessionFlags = static_cast<std::int32_t>(0x80000000u); })
        << true << QStringLiteral("\"SessionFlags\": -2147483648");
    QTest::newRow("unlimited laps")
        << Setter([](SimSnapshot& s) { s.SessionInfo.SessionLaps = 32767; }) << false
        << QStringLiteral("\"SI.SessionLaps\": 32767");
    // The key is spelled Trackname although the field is TrackName. JSON keys are case-sensitive,
    // so changing the spelling would break clients that look it up.
    QTest::newRow("track name under lower-case n")
        << Setter([](SimSnapshot& s) { s.WeekendInfo.TrackName = QStringLiteral("Monza"); })
        << false << QStringLiteral("\"WI.Trackname\": \"Monza\"");
    QTest::newRow("quotes escaped")
        << Setter([](SimSnapshot& s) { s.SessionInfo.SessionType = QStringLiteral("Lone \"Q\""); })
        << false << QStringLiteral("\"SI.SessionType\": \"Lone \\\"Q\\\"\"");
}

void TestSimSnapshot::conversions()
{
    QFETCH(SnapshotSetter, set);
    QFETCH(bool, telemetry);
    QFETCH(QString, line);
    SimSnapshot snapshot;
    set(snapshot);
    const QString text = telemetry ? telemetryText(snapshot) : sessionText(snapshot);
    // The list's contains() compares whole lines, so an expected value of 1 would not match a line
    // ending in 12. On failure the full reply is printed.
    QVERIFY2(memberLines(text).contains(line), qPrintable(text));
}

void TestSimSnapshot::nonAsciiTrackNameIsUtf8()
{
    SimSnapshot snapshot;
    const QString name = QStringLiteral("N\u00fcrburgring \u9234\u9e7f");
    snapshot.WeekendInfo.TrackName = name;
    const QString text = sessionText(snapshot);
    QVERIFY(text.contains(QStringLiteral("\"WI.Trackname\": \"") + name + '"'));
    QVERIFY(!text.contains(QLatin1String("\\u")));
    // The reply carries the text as UTF-8 bytes.
    QVERIFY(text.toUtf8().contains(name.toUtf8()));
}

void TestSimSnapshot::keyOrderIsByCharacterCode()
{
    const SimSnapshot snapshot;
    const QJsonObject objects[] = {snapshot.telemetryJson(), snapshot.sessionInfoJson()};
    const QStringList firstAndLast[] = {{"AirDensity", "WindVel"},
                                        {"DI.DriverCarFuelKgPerLtr", "WI.Trackname"}};
    for (int i = 0; i < 2; ++i) {
        QStringList keys;
        // Splitting at the quotes makes the key field 1: "AirTemp": 0 gives an empty field 0, then
        // AirTemp.
        for (const QString& line : memberLines(jsonReplyText(objects[i])))
            keys << line.section('"', 1, 1);
        // The counts catch a member that was added or lost, which the order check alone would let
        // through.
        QCOMPARE(keys.size(), i == 0 ? 24 : 8);
        QStringList sorted = keys;
        // QString's operator< compares character codes and knows no locale, so capitals sort
        // before small letters and FuelLevel before FuelLevelPct.
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(keys, sorted);
        QCOMPARE(keys.first(), firstAndLast[i].first());
        QCOMPARE(keys.last(), firstAndLast[i].last());
    }
}

void TestSimSnapshot::copyIsIndependent()
{
    SimSnapshot source;
    source.WeekendInfo.TrackName = QStringLiteral("Sebring");
    source.SessionInfo.SessionType = QStringLiteral("Race");
    source.AirTemp = 21.5f;
    source.Skies = -2;

    SimSnapshot copy;
    // Assigns to an existing snapshot instead of constructing from the source, so it is the
    // assignment operator that gets tested.
    copy = source;
    QCOMPARE(jsonReplyText(copy.telemetryJson()), jsonReplyText(source.telemetryJson()));
    QCOMPARE(jsonReplyText(copy.sessionInfoJson()), jsonReplyText(source.sessionInfoJson()));

    // QString shares its data between copies until one is written to. Changing one character in
    // place proves that the write detaches, while the next line replaces a whole text.
    source.WeekendInfo.TrackName[0] = 'X';
    source.SessionInfo.SessionType = QStringLiteral("Practice");
    QCOMPARE(copy.WeekendInfo.TrackName, QStringLiteral("Sebring"));
    QCOMPARE(copy.SessionInfo.SessionType, QStringLiteral("Race"));
}

VANTOR_TEST_GUILESS_MAIN(TestSimSnapshot)
#include "tst_simsnapshot.moc"
