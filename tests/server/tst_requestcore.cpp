// The request core: the variable requests against the committed recordings
// (expected values taken with an independent struct reader), the payload
// errors, and the subscription's lifecycle, rate and flow control.

#include "protocol/RequestCore.h"
#include "server/TcpReply.h"
#include "tests/feed/FeedTestSupport.h"
#include "tests/support/Fixtures.h"
#include "tests/support/IsolatedTestMain.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

// The recordings reach the link as the Linux memory file; the Windows link
// opens the simulator's named mapping, which the Wine end-to-end run covers.
#ifdef _WIN32
#define VERIFY_RECORDING(started) QSKIP("the recordings are played through the Linux memory file")
#else
// Both QVERIFY and QSKIP leave the function they stand in, so the macro belongs directly in a test
// slot. Here a recording that does not start is a failure, while on Windows the argument is not
// even evaluated.
#define VERIFY_RECORDING(started) QVERIFY(started)
#endif

using feedtest::ManualFeed;
using feedtest::RecordingFeed;
using feedtest::TwoVariables;

namespace {
// Notes what the core asks of the program instead of doing it, so a test can compare the log
// lines, macros and keys afterwards. Simulator commands are dropped without a note.
class QuietSink final : public CommandSink
{
public:
    QStringList lines;
    QList<int> macros;
    QList<int> keys;
    void logLine(const QString& text, int) override { lines << text; }
    void chatMacro(int index) override { macros << index; }
    void keyPress(int key) override { keys << key; }
    void simulatorCommand(int, int, int) override {}
};

QByteArray md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// A request core reading one of the recordings through the real feed.
struct RecordingCore
{
    RecordingFeed source;
    QuietSink sink;
    // Declared last and therefore destroyed first: the core is given a pointer to the feed and the
    // sink, so both must outlive it.
    std::unique_ptr<RequestCore> core;

    // False means that the recording could not be started. The core is then not created, so
    // reply() may be called only after a true result.
    bool start(const QString& recording, RequestCore::Options options = {})
    {
        if (!source.start(recording))
            return false;
        core = std::make_unique<RequestCore>(source.feed.get(), sink, std::move(options));
        return true;
    }
    QByteArray reply(int command, const QString& payload)
    {
        // "(none)" stands for a request that gets no answer, which keeps it apart from an answer
        // with an empty payload.
        return tcpAnswer(*core, command, 1, payload).value_or("(none)");
    }
};

// Offers one record to the subscription and returns the payload a TCP client would get, or an
// empty array when nothing is pushed. The last argument is the number of bytes the transport still
// holds, which the flow control looks at.
QByteArray pushed(RequestCore& core, const FeedRecord& record, std::int64_t unsent = 0)
{
    const std::optional<RequestCore::Push> push = core.push(record, unsent);
    return push ? tcpPayload(push->command, push->reply).value_or(QByteArray()) : QByteArray();
}
} // namespace

class TestRequestCore : public QObject
{
    Q_OBJECT

private slots:
    void valuesOfARecording_data()
    {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QByteArray>("reply");

        // Covers how each type is written: the double with the digits it needs, a bit field as a
        // plain number, a bool as false, a float that is whole without a fraction. A name the
        // layout does not have stays in the answer as null.
        QTest::newRow("monza: each scalar type, unknown name")
            << "monza-testing-memory.bin"
            << "SessionTime,SessionNum,SessionFlags,IsOnTrack,FuelLevel,Speed,RPM,Gear,NoSuchVar"
            << QByteArray("{\"tick\":2005,\"state\":\"running\",\"values\":{\"SessionTime\":53.14999923705867,"
                          "\"SessionNum\":0,\"SessionFlags\":268435968,\"IsOnTrack\":false,"
                          "\"FuelLevel\":0,\"Speed\":0,\"RPM\":300,\"Gear\":0,"
                          "\"NoSuchVar\":null}}");
        QTest::newRow("sebring: a car on track")
            << "sebring-testing-memory.bin"
            << "SessionTime,Speed,RPM,Gear,FuelLevel,Lap,LapDistPct,EngineWarnings,PitSvFlags,"
               "IsOnTrack,PlayerCarIdx,dpFuelFill"
            << QByteArray("{\"tick\":191710,\"state\":\"running\",\"values\":{\"SessionTime\":3227.2500001406365,"
                          "\"Speed\":3.2053237,\"RPM\":1533.8363,\"Gear\":3,"
                          "\"FuelLevel\":108.468925,\"Lap\":13,\"LapDistPct\":0.11166234,"
                          "\"EngineWarnings\":16,\"PitSvFlags\":63,\"IsOnTrack\":true,"
                          "\"PlayerCarIdx\":0,\"dpFuelFill\":1}}");
        // Blanks around names are cut, the empty name between two commas is dropped, and the
        // second Speed adds nothing, so the answer has three values in the order of first mention.
        QTest::newRow("blanks, an empty name and a repeated name")
            << "sebring-testing-memory.bin"
            << " Speed , RPM,Speed,,Gear "
            << QByteArray("{\"tick\":191710,\"state\":\"running\",\"values\":{\"Speed\":3.2053237,\"RPM\":1533.8363,"
                          "\"Gear\":3}}");
        // These arrays have 64 entries. The first is written out in the row and the other 63
        // repeat one value.
        const QByteArray minusOnes = QByteArray(",-1").repeated(63);
        // An array variable is answered as a JSON array whose elements follow the same rules as
        // single values. The row spells out the whole reply, so a missing or extra element shows.
        QTest::newRow("sebring: arrays of float, bool, int and bit field")
            << "sebring-testing-memory.bin"
            << "CarIdxLapDistPct,CarIdxOnPitRoad,CarIdxLap,CarIdxSessionFlags"
            << QByteArray("{\"tick\":191710,\"state\":\"running\",\"values\":{\"CarIdxLapDistPct\":[0.11166234" +
                          minusOnes + "],\"CarIdxOnPitRoad\":[false" +
                          QByteArray(",false").repeated(63) + "],\"CarIdxLap\":[13" + minusOnes +
                          "],\"CarIdxSessionFlags\":[262144" + QByteArray(",0").repeated(63) +
                          "]}}");
    }

    void valuesOfARecording()
    {
        QFETCH(QString, recording);
        QFETCH(QString, payload);
        QFETCH(QByteArray, reply);

        RecordingCore recorded;
        VERIFY_RECORDING(recorded.start(recording));
        QCOMPARE(recorded.reply(211, payload), reply);
    }

    // Every variable of a recording: 211 without names and the 210 list,
    // byte for byte (length and digest of the independent reader's text).
    void wholeLayout_data()
    {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("digest");

        // The digests are of the text without the state, so wholeLayout() must take exactly that
        // part out before it compares. The length stands beside the digest to tell a size that
        // differs from a content that differs.
        QTest::newRow("monza values") << "monza-testing-memory.bin" << 211 << 13223
                                      << QByteArray("15145203b50dacf300720611004a7fd9");
        QTest::newRow("monza variables") << "monza-testing-memory.bin" << 210 << 34488
                                         << QByteArray("057fec305840b8193c3fffece384aac3");
        QTest::newRow("sebring values") << "sebring-testing-memory.bin" << 211 << 14129
                                        << QByteArray("505645a7d8bcfcf43825028e57bd6a24");
        QTest::newRow("sebring variables") << "sebring-testing-memory.bin" << 210 << 35800
                                           << QByteArray("f78efe1cfd955a2d81ef293ff801d087");
    }

    void wholeLayout()
    {
        QFETCH(QString, recording);
        QFETCH(int, command);
        QFETCH(int, length);
        QFETCH(QByteArray, digest);

        RecordingCore recorded;
        VERIFY_RECORDING(recorded.start(recording));
        // Without the state, which the independent reader does not know.
        QByteArray reply = recorded.reply(command, QString());
        // In 210 the state stands in an object around the list, so the opening up to "vars": is
        // removed here and the closing brace further down. In 211 the state is one member among
        // others and goes with its comma.
        const QByteArray running = command == 210 ? QByteArray("{\"state\":\"running\",\"vars\":")
                                                  : QByteArray("\"state\":\"running\",");
        // Without this check a changed spelling of the state would pass the replace untouched and
        // show up only as a wrong length.
        QVERIFY(reply.contains(running));
        reply.replace(running, "");
        if (command == 210)
            reply.chop(1); // the object's closing brace
        // Compared before the digest, because a wrong length says more in the failure than two
        // digests that differ.
        QCOMPARE(reply.size(), length);
        QCOMPARE(md5(reply), digest);
    }

    void variablesListEntries()
    {
        RecordingCore recorded;
        VERIFY_RECORDING(recorded.start("monza-testing-memory.bin"));
        const QByteArray reply = recorded.reply(210, QString());
        // Fixes the start of the list and its first entry, and thereby the order of the keys. The
        // entries in the loop may stand anywhere.
        QVERIFY(reply.startsWith("{\"state\":\"running\",\"vars\":[{\"name\":\"SessionTime\",\"type\":\"double\",\"count\":1,"
                                 "\"unit\":\"s\",\"desc\":\"Seconds since session start\"},"));
        // The entry's own text is the failure message, so the one missing from the reply is named.
        for (const char* entry :
             {"{\"name\":\"Speed\",\"type\":\"float\",\"count\":1,\"unit\":\"m/s\",\"desc\":\"GPS "
              "vehicle speed\"}",
              "{\"name\":\"CarIdxLapDistPct\",\"type\":\"float\",\"count\":64,\"unit\":\"%\","
              "\"desc\":\"Percentage distance around lap by car index\"}",
              "{\"name\":\"PitSvFlags\",\"type\":\"bitfield\",\"count\":1,\"unit\":"
              "\"irsdk_PitSvFlags\",\"desc\":\"Bitfield of pit service checkboxes\"}"})
            QVERIFY2(reply.contains(entry), entry);
    }

    void sessionOfARecording_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("reply");

        QTest::newRow("track") << "WeekendInfo:TrackName:"
                               << QByteArray("{\"update\":39,\"state\":\"running\",\"value\":\"sebring international\"}");
        // The part in braces chooses the list entry: the one whose SessionNum is 0, and from it
        // the value of SessionType.
        QTest::newRow("session entry")
            << "SessionInfo:Sessions:SessionNum:{0}SessionType:"
            << QByteArray("{\"update\":39,\"state\":\"running\",\"value\":\"Offline Testing\"}");
        // Session values are answered as the text they have in the session, so "110.000" keeps its
        // zeros and is no JSON number.
        QTest::newRow("driver value") << "DriverInfo:DriverCarFuelMaxLtr:"
                                      << QByteArray("{\"update\":39,\"state\":\"running\",\"value\":\"110.000\"}");
        QTest::newRow("no such path")
            << "WeekendInfo:NoSuchKey:" << QByteArray("{\"update\":39,\"state\":\"running\",\"value\":null}");
        // The key exists but no session has the number 9. The answer is null, the same as for an
        // unknown key.
        QTest::newRow("no such entry") << "SessionInfo:Sessions:SessionNum:{9}SessionType:"
                                       << QByteArray("{\"update\":39,\"state\":\"running\",\"value\":null}");
        // The path lacks its closing colon. This too is answered with null and not with an error.
        QTest::newRow("malformed path")
            << "WeekendInfo" << QByteArray("{\"update\":39,\"state\":\"running\",\"value\":null}");
    }

    void sessionOfARecording()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, reply);

        RecordingCore recorded;
        VERIFY_RECORDING(recorded.start("sebring-testing-memory.bin"));
        QCOMPARE(recorded.reply(212, path), reply);
    }

    void wholeSessionText()
    {
        RecordingCore recorded;
        VERIFY_RECORDING(recorded.start("sebring-testing-memory.bin"));
        const QByteArray reply = recorded.reply(212, QString());
        const QJsonObject object = QJsonDocument::fromJson(reply).object();
        // The same update number as in the answers to a path, so a client can tell which session
        // text a value came from.
        QCOMPARE(object.value("update").toInt(), 39);

        QFile file(testsupport::fixturesFolder() + "/sebring-testing-memory.bin");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray memory = file.readAll();
        // The expected text is cut straight from the recording, past the feed: from byte 112, at
        // most 524288 bytes, up to the first zero byte.
        const QByteArray text = memory.mid(112, 524288).split('\0').first();
        // Guards the expectation itself. Were the cut wrong and the text empty, the comparison
        // below would prove little.
        QCOMPARE(text.size(), 16867);
        // The recording's bytes are read as Latin-1 here, so the reply must have turned them into
        // proper JSON text in the same way.
        QCOMPARE(object.value("text").toString(), QString::fromLatin1(text));
    }

    void tooLargeForOneFrame_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("payload");
        QTest::newRow("variables") << 210 << QString();
        QTest::newRow("values") << 211 << QString();
        QTest::newRow("whole session text") << 212 << QString();
        // No names after the semicolon means all variables, so the first push would carry the
        // whole layout. That is why this 213 is refused.
        QTest::newRow("subscription") << 213 << QStringLiteral("0;");
    }

    void tooLargeForOneFrame()
    {
        QFETCH(int, command);
        QFETCH(QString, payload);

        RequestCore::Options options;
        // Far below what this recording gives: 14129 bytes of values, 35800 of variables and 16867
        // of session text, the first two counted without the state.
        options.maxReplyBytes = 4096;
        RecordingCore recorded;
        VERIFY_RECORDING(recorded.start("sebring-testing-memory.bin", options));
        QCOMPARE(recorded.reply(command, payload), QByteArray("{\"error\":\"too large\"}"));
        // A subscription refused installs nothing: no push follows.
        QVERIFY(!recorded.core->subscribed());
    }

    // A subscription whose pushes outgrow a frame later (the simulator
    // published longer values) is told once and ends, instead of erring
    // with every sample.
    void pushOutgrowingAFrameEndsTheSubscription()
    {
        TwoVariables two;
        ManualFeed source;
        // Published before the request, so that the names are known and the limit is checked
        // against a real layout.
        source.publish(two.record(1, 1, 0.0f, 1));
        QuietSink sink;
        RequestCore::Options options;
        // Room for a push of single values: the answer to the request takes 69 bytes and so does a
        // push with one digit for each number.
        options.maxReplyBytes = 80;
        RequestCore core(&source, sink, options);
        QVERIFY(tcpAnswer(core, 213, 3, "0;Gear,Speed"));
        QVERIFY(core.subscribed());

        // The same names in a new layout, with Speed now an array of twenty. The core has to look
        // the names up again, and twenty zeros with their commas and brackets take 41 bytes where
        // one zero took 1, which carries the push past 80.
        auto wide = std::make_shared<simlink::Layout>();
        wide->vars = {feedtest::variable("Gear", simlink::VarType::Int, 0, 1),
                      feedtest::variable("Speed", simlink::VarType::Double, 0, 20)};
        auto record = std::make_shared<FeedRecord>();
        record->version = 2;
        record->live = true;
        record->tick = 2;
        record->layout = wide;
        // 20 times 8 bytes, all zero. Both variables start at byte 0, which does not matter while
        // every byte is the same.
        record->sample.resize(20 * sizeof(double));
        QCOMPARE(pushed(core, *record), QByteArray("{\"error\":\"too large\"}"));
        QVERIFY(!core.subscribed());
        // This record would fit again. Nothing comes, because the subscription has ended and was
        // not just held back.
        QCOMPARE(pushed(core, *two.record(3, 3, 0.0f, 3)), QByteArray());
    }

    // The states a client sees through the requests: never seen, running,
    // gone (the last values kept), running again after a restart.
    void simulatorStates()
    {
        TwoVariables two;
        ManualFeed source;
        QuietSink sink;
        RequestCore core(&source, sink, {});
        // Asks anew at each call, so each check below sees the record published just before it.
        const auto values = [&] { return tcpAnswer(core, 211, 1, "Gear").value_or("(none)"); };
        QCOMPARE(values(), QByteArray("{\"tick\":0,\"state\":\"never\",\"values\":{\"Gear\":null}}"));
        source.publish(two.record(1, 500, 0.0f, 3));
        QCOMPARE(values(), QByteArray("{\"tick\":500,\"state\":\"running\",\"values\":{\"Gear\":3}}"));
        // The record is no longer live but still has its tick and sample, so the answer keeps the
        // last values and only the state changes.
        source.publish(two.record(2, 500, 0.0f, 3, false));
        QCOMPARE(values(), QByteArray("{\"tick\":500,\"state\":\"gone\",\"values\":{\"Gear\":3}}"));
        // Without a subscription 214 is answered all the same, and with the current state.
        QCOMPARE(tcpAnswer(core, 214, 1, QString()).value_or("(none)"),
                 QByteArray("{\"subscribed\":[],\"state\":\"gone\"}"));
        // The tick falls from 500 to 1, as after a new start of the simulator. The answer must
        // follow the newest record and not the highest tick.
        source.publish(two.record(3, 1, 0.0f, 1));
        QCOMPARE(values(), QByteArray("{\"tick\":1,\"state\":\"running\",\"values\":{\"Gear\":1}}"));
    }

    // 207 and 208 answer the newest record's texts, asked again and again
    // while the records change under them.
    void telemetryFollowsTheNewestRecord()
    {
        TwoVariables two;
        ManualFeed source;
        QuietSink sink;
        RequestCore core(&source, sink, {});
        QByteArray previous;
        for (int version = 1; version <= 3; ++version) {
            // The helper returns a const record, so the constness is cast away to fill in the
            // snapshot. That is done before publishing, after which the core may read it.
            auto record = std::const_pointer_cast<FeedRecord>(two.record(version, version, 0.0f, 1));
            // This value and the track name below depend on the version, so that the texts of two
            // records differ.
            record->snapshot.AirTemp = 10.0f * float(version);
            record->snapshot.WeekendInfo.TrackName = QStringLiteral("Track %1").arg(version);
            source.publish(record);
            // The second round asks while the record is unchanged, and the answer must be the same
            // as the first. The next version then shows whether an old answer was kept too long.
            for (int asked = 0; asked < 2; ++asked) {
                QCOMPARE(tcpAnswer(core, 207, 1, QString()).value_or("(none)"),
                         record->telemetryText());
                QCOMPARE(tcpAnswer(core, 208, 1, QString()).value_or("(none)"),
                         record->sessionInfoText());
            }
            // If the texts were alike, an answer from the record before would go unnoticed.
            QVERIFY(record->telemetryText() != previous);
            previous = record->telemetryText();
        }
    }

    // A restart while subscribed at a low rate: the first sample of the new
    // run is pushed at once, whatever tick it has.
    void restartPushesAtOnce()
    {
        TwoVariables two;
        ManualFeed source;
        source.publish(two.record(1, 1000, 0.0f, 1));
        QuietSink sink;
        RequestCore core(&source, sink, {});
        // At 1 Hz and 60 samples a second a push is due after 60 ticks, so pushes at neighbouring
        // ticks must have another reason than the rate.
        QVERIFY(tcpAnswer(core, 213, 1, "1;Gear"));
        QVERIFY(core.push(*two.record(2, 1001, 0.0f, 2), 0));
        // The tick is the same as in the record before, so there is no new sample. The push comes
        // from the change to gone, which does not wait for the rate.
        QVERIFY(core.push(*two.record(3, 1001, 0.0f, 2, false), 0)); // gone
        // One tick after the last push, when by the rate the next would be due at 1061. Coming
        // back from gone starts the rate afresh.
        QCOMPARE(pushed(core, *two.record(4, 1002, 0.0f, 5)),
                 QByteArray("{\"tick\":1002,\"state\":\"running\",\"values\":{\"Gear\":5},\"update\":7}"));
        // Tick 1003 is again one tick after a push, this time with no change of state, so it is
        // held back.
        QCOMPARE(pushed(core, *two.record(5, 1003, 0.0f, 5)), QByteArray()); // 1 Hz again
    }

    // 218: versions, the codes served and the WebSocket kinds.
    void serverInfo()
    {
        QuietSink sink;
        // No record source is needed, since the answer describes the program and not the
        // simulator.
        RequestCore core(nullptr, sink, {});
        const QByteArray reply = tcpAnswer(core, 218, 1, QString()).value_or("(none)");
        const QJsonObject info = QJsonDocument::fromJson(reply).object();
        QCOMPARE(info.value("program").toString(), QStringLiteral("vantor"));
        // The first character of the version text is left out, as the reply gives the version
        // without it.
        QCOMPARE(info.value("version").toString(), QStringLiteral(VANTOR_VERSION_TEXT).mid(1));
        QCOMPARE(info.value("protocol").toInt(), 2);
        // Every code listed is answered or taken, and 204 and 999 are not.
        QList<int> codes;
        for (const QJsonValue& code : info.value("codes").toArray())
            codes << code.toInt();
        QVERIFY(codes.contains(202) && codes.contains(216) && codes.contains(218));
        QVERIFY(!codes.contains(204));
        for (const int code : codes) {
            // 201 is taken without an answer, as earlierCodes() shows, so the check below would
            // wrongly fail for it.
            if (code == 201)
                continue;
            // The payload is empty, which some codes may refuse. An error is an answer too, so the
            // check tells served codes from those met with silence.
            const Reply answer = core.handle(requestFromText(code, 1, QString()));
            QVERIFY2(answer.kind != Reply::Kind::Silent, QByteArray::number(code).constData());
        }
        QVERIFY(info.value("websocket").toArray().contains(QStringLiteral("info")));
    }

    // A long list with every name twice: each name kept once, in order, at
    // a cost that grows with the list (a quadratic search of the repeats
    // would run for minutes here).
    void longNameListsKeepTheFirstOfEachName()
    {
        constexpr int Count = 200000;
        // Each entry has blanks around its name and the last one ends in a comma, so cutting
        // blanks and dropping the empty name are covered along the way.
        std::string payload;
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < Count; ++i)
                payload += " N" + std::to_string(i) + " ,";
        const std::vector<std::string> names = request::parseNames(payload);
        // 400000 entries went in and half of them were repeats.
        QCOMPARE(int(names.size()), Count);
        // The first, one in the middle and the last name show that the order of first mention is
        // kept.
        QCOMPARE(names.front(), std::string("N0"));
        QCOMPARE(names[12345], std::string("N12345"));
        QCOMPARE(names.back(), "N" + std::to_string(Count - 1));

        TwoVariables two;
        const variables::Selection selection = variables::select(*two.layout, names);
        // The layout has none of these names, yet the selection keeps a place for each, which is
        // how an unknown name can be answered with null.
        QCOMPARE(int(selection.indices.size()), Count);
    }

    // Before the simulator was ever seen, and with no record source at all.
    void beforeAnyData_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QByteArray>("reply");

        QTest::newRow("variables") << 210 << "" << QByteArray("{\"state\":\"never\",\"vars\":[]}");
        // With no layout the names cannot be looked up, so each is answered with null and the tick
        // is 0.
        QTest::newRow("values") << 211 << "Speed,Gear"
                                << QByteArray(
                                       "{\"tick\":0,\"state\":\"never\",\"values\":{\"Speed\":null,\"Gear\":null}}");
        // Without names the answer lists what the layout has, which is nothing yet, so the object
        // is empty and not null.
        QTest::newRow("every value") << 211 << "" << QByteArray("{\"tick\":0,\"state\":\"never\",\"values\":{}}");
        QTest::newRow("session path")
            << 212 << "WeekendInfo:TrackName:" << QByteArray("{\"update\":0,\"state\":\"never\",\"value\":null}");
        // The whole text is an empty string here, while a path without a value is null.
        QTest::newRow("session text") << 212 << "" << QByteArray("{\"update\":0,\"state\":\"never\",\"text\":\"\"}");
        // Subscribing is allowed before there is any data: the name is reported as unknown for
        // now, and rateLimit() shows that the pushes follow once records arrive.
        QTest::newRow("subscribe")
            << 213 << "0;Speed"
            << QByteArray("{\"subscribed\":[],\"unknown\":[\"Speed\"],\"hz\":0,\"state\":\"never\"}");
        QTest::newRow("unsubscribe") << 214 << "" << QByteArray("{\"subscribed\":[],\"state\":\"never\"}");
    }

    void beforeAnyData()
    {
        QFETCH(int, command);
        QFETCH(QString, payload);
        QFETCH(QByteArray, reply);

        QuietSink sink;
        RequestCore core(nullptr, sink, {});
        QCOMPARE(tcpAnswer(core, command, 1, payload).value_or("(none)"), reply);
        ManualFeed empty;
        // A source that has published nothing must answer the same as no source at all, so both
        // cores run through the same rows.
        RequestCore fed(&empty, sink, {});
        QCOMPARE(tcpAnswer(fed, command, 1, payload).value_or("(none)"), reply);
    }

    void badSubscriptions_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QByteArray>("reply");

        // One message serves all bad rates, whether the text is no number or a number out of
        // range.
        const QByteArray badHz("{\"error\":\"HZ must be a whole number from 0 to 1000\"}");
        QTest::newRow("empty") << "" << QByteArray("{\"error\":\"expected HZ;NAMES\"}");
        // The semicolon is required even when no names follow. The number alone is valid, but the
        // message is about the form.
        QTest::newRow("no semicolon") << "10" << QByteArray("{\"error\":\"expected HZ;NAMES\"}");
        QTest::newRow("no HZ") << ";Speed" << badHz;
        QTest::newRow("negative") << "-1;Speed" << badHz;
        QTest::newRow("not a number") << "fast;Speed" << badHz;
        QTest::newRow("fraction") << "2.5;Speed" << badHz;
        // The first value above the range, as 1000 is still allowed.
        QTest::newRow("too high") << "1001;Speed" << badHz;
        // Too large for 32 bits: it has to be refused and not wrapped into a number that might be
        // in range.
        QTest::newRow("far too high") << "99999999999;Speed" << badHz;
    }

    // A refused 213 leaves the subscription as it was.
    void badSubscriptions()
    {
        QFETCH(QString, payload);
        QFETCH(QByteArray, reply);

        TwoVariables two;
        ManualFeed source;
        source.publish(two.record(1, 100, 1.0f, 1));
        QuietSink sink;
        RequestCore core(&source, sink, {});
        // The subscription that must survive, with client id 5. The refused request uses 6, so the
        // id of the push tells which of the two is in force.
        QVERIFY(tcpAnswer(core, 213, 5, "0;Gear"));
        QCOMPARE(tcpAnswer(core, 213, 6, payload).value_or("(none)"), reply);
        // The record has a new tick, so a push is due if the first subscription still stands.
        const std::optional<RequestCore::Push> push = core.push(*two.record(2, 101, 2.0f, 2), 0);
        QVERIFY(push);
        QCOMPARE(push->clientId, 5);
        QCOMPARE(*tcpPayload(push->command, push->reply),
                 QByteArray("{\"tick\":101,\"state\":\"running\",\"values\":{\"Gear\":2},\"update\":7}"));
    }

    void subscriptionLifecycle()
    {
        TwoVariables two;
        ManualFeed source;
        source.publish(two.record(1, 100, 1.5f, 2));
        QuietSink sink;
        RequestCore core(&source, sink, {});

        // Blanks around the rate and the names are cut, the repeated Speed is listed once, and the
        // unknown name does not make the request fail.
        QCOMPARE(tcpAnswer(core, 213, 42, " 0 ; Speed,Nope,Speed").value_or("(none)"),
                 QByteArray("{\"subscribed\":[\"Speed\"],\"unknown\":[\"Nope\"],\"hz\":0,\"state\":\"running\"}"));
        QVERIFY(core.subscribed());
        // The sample current at the request is not pushed; each new one is.
        QCOMPARE(pushed(core, *source.latest()), QByteArray());
        // The unknown name stays in the push as null, so the subscriber finds the names it asked
        // for. The speed is written with the digits a float needs: 0.1 and not
        // 0.10000000149011612.
        QCOMPARE(
            pushed(core, *two.record(2, 101, 0.1f, 3)),
            QByteArray("{\"tick\":101,\"state\":\"running\",\"values\":{\"Speed\":0.1,\"Nope\":null},\"update\":7}"));
        // A record without a new sample, and the same record again, push nothing.
        QCOMPARE(pushed(core, *two.record(3, 101, 0.1f, 3)), QByteArray());
        // The record before had a new version but the old tick, this one has both unchanged.
        // Neither brings a new sample.
        QCOMPARE(pushed(core, *two.record(3, 101, 0.1f, 3)), QByteArray());

        // The simulator goes: one push says so, with its last values, and
        // then nothing; it comes back: pushes resume, the tick from anew.
        QCOMPARE(pushed(core, *two.record(4, 101, 0.1f, 3, false)),
                 QByteArray("{\"tick\":101,\"state\":\"gone\",\"values\":{\"Speed\":0.1,"
                            "\"Nope\":null},\"update\":7}"));
        // The state was told with the push before and is not repeated while it lasts.
        QCOMPARE(pushed(core, *two.record(4, 101, 0.1f, 3, false)), QByteArray());
        // Tick 5 is lower than 101, so a plain comparison for a higher tick would keep the
        // subscriber waiting until the new run had caught up.
        QCOMPARE(pushed(core, *two.record(5, 5, 9.0f, 1)),
                 QByteArray("{\"tick\":5,\"state\":\"running\",\"values\":{\"Speed\":9,\"Nope\":null},\"update\":7}"));

        // A new 213 replaces the old one, with its own client id.
        QCOMPARE(tcpAnswer(core, 213, 43, "0;").value_or("(none)"),
                 QByteArray("{\"subscribed\":[\"Speed\",\"Gear\"],\"unknown\":[],\"hz\":0,\"state\":\"running\"}"));
        // Without names the subscription takes the variables in the order of the layout, and the
        // unknown name of the old one is gone.
        const std::optional<RequestCore::Push> all = core.push(*two.record(6, 6, 2.0f, 4), 0);
        QVERIFY(all);
        // Pushes carry the id of the request that subscribed, so this must be 43 and no longer 42.
        QCOMPARE(all->clientId, 43);
        QCOMPARE(*tcpPayload(all->command, all->reply),
                 QByteArray("{\"tick\":6,\"state\":\"running\",\"values\":{\"Speed\":2,\"Gear\":4},\"update\":7}"));

        // 214 ends it.
        QCOMPARE(tcpAnswer(core, 214, 44, QString()).value_or("(none)"),
                 QByteArray("{\"subscribed\":[],\"state\":\"running\"}"));
        QVERIFY(!core.subscribed());
        // Tick 7 is a new sample, which shows that its absence comes from the end of the
        // subscription.
        QCOMPARE(pushed(core, *two.record(7, 7, 2.0f, 4)), QByteArray());
    }

    // At 60 samples a second: which of ticks 1 to 30 a rate pushes.
    void rateLimit_data()
    {
        QTest::addColumn<int>("hz");
        QTest::addColumn<QList<int>>("ticks");
        QTest::newRow("every sample")
            << 0 << QList<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                               16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
        // 60 / 10 = 6 ticks lie between two pushes, counted from the first one: 1, 7, 13, 19, 25.
        QTest::newRow("10 Hz") << 10 << QList<int>{1, 7, 13, 19, 25};
        // 60 / 4 = 15 ticks, so 1 and 16. The next would be 31, past the end of the test.
        QTest::newRow("4 Hz") << 4 << QList<int>{1, 16};
        QTest::newRow("1 Hz") << 1 << QList<int>{1};
        // 60 / 120 is less than one tick. There are no samples in between to send, so the result
        // is that of rate 0.
        QTest::newRow("faster than the simulator")
            << 120 << QList<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    }

    void rateLimit()
    {
        QFETCH(int, hz);
        QFETCH(QList<int>, ticks);

        TwoVariables two;
        ManualFeed source;
        QuietSink sink;
        RequestCore core(&source, sink, {});
        // Subscribed before the first record, so tick 1 counts as new. The source publishes
        // nothing: the records are handed to push() directly.
        QVERIFY(tcpAnswer(core, 213, 1, QString::number(hz) + ";Gear"));
        QList<int> pushedTicks;
        for (int tick = 1; tick <= 30; ++tick) {
            if (core.push(*two.record(std::uint64_t(tick), tick, 0.0f, tick), 0))
                pushedTicks << tick;
        }
        QCOMPARE(pushedTicks, ticks);
        // Samples left out for the rate are what the client asked for, so they do not count as
        // skipped.
        QCOMPARE(core.skippedSamples(), std::uint64_t(0));
    }

    // More than the limit unsent: the sample is skipped and counted; once the
    // transport drained, pushing goes on with the newest sample.
    void flowControl()
    {
        TwoVariables two;
        ManualFeed source;
        QuietSink sink;
        RequestCore core(&source, sink, {});
        QVERIFY(tcpAnswer(core, 213, 1, "0;Gear"));
        // Exactly the limit still passes; the next line goes one byte over.
        QVERIFY(core.push(*two.record(1, 1, 0.0f, 1), RequestCore::MaxUnsentBytes));
        QVERIFY(!core.push(*two.record(2, 2, 0.0f, 2), RequestCore::MaxUnsentBytes + 1));
        // Each refused sample counts once, however many bytes are waiting.
        QVERIFY(!core.push(*two.record(3, 3, 0.0f, 3), 10 * RequestCore::MaxUnsentBytes));
        QCOMPARE(core.skippedSamples(), std::uint64_t(2));
        // The transport is empty again and tick 4 is sent. Ticks 2 and 3 are not made up for,
        // since the subscriber wants the newest values.
        QCOMPARE(pushed(core, *two.record(4, 4, 0.0f, 4)),
                 QByteArray("{\"tick\":4,\"state\":\"running\",\"values\":{\"Gear\":4},\"update\":7}"));
        // Samples the subscriber never saw (records it missed) count too.
        QVERIFY(core.push(*two.record(9, 9, 0.0f, 9), 0));
        // Between ticks 4 and 9 the four samples 5 to 8 are missing, and with the two skipped
        // before that makes 6.
        QCOMPARE(core.skippedSamples(), std::uint64_t(6));
    }

    // The codes of before go through the same core unchanged.
    void earlierCodes_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QList<int>>("macros");
        QTest::addColumn<QList<int>>("keys");

        // 201 gets no answer; its effect is the log line with the name from the payload.
        QTest::newRow("201") << 201 << "Dash" << QByteArray("(none)")
                             << "(Server) - Client Name: Dash" << QList<int>{} << QList<int>{};
        QTest::newRow("202") << 202 << "" << QByteArray("vantor")
                             << "(Server) - Get Server name: Vantor" << QList<int>{}
                             << QList<int>{};
        // The answer is the connection's id from the options, 77, and not the client id 1 that the
        // request carries.
        QTest::newRow("203") << 203 << "" << QByteArray("77") << "(Server) - Get Client ID: 77"
                             << QList<int>{} << QList<int>{};
        // Buttons are counted from 1 in the request and from 0 in the sink, so "3" arrives as 2.
        QTest::newRow("206") << 206 << "3" << QByteArray("Button ok") << QString() << QList<int>{2}
                             << QList<int>{};
        // Unlike the button, the key number is handed on unchanged.
        QTest::newRow("209") << 209 << "13" << QByteArray("KEY OK") << QString() << QList<int>{}
                             << QList<int>{13};
        // No answer, no log line and no action: the code is not served, which agrees with the list
        // that serverInfo() checks.
        QTest::newRow("204") << 204 << "" << QByteArray("(none)") << QString() << QList<int>{}
                             << QList<int>{};
    }

    void earlierCodes()
    {
        QFETCH(int, command);
        QFETCH(QString, payload);
        QFETCH(QByteArray, reply);
        QFETCH(QString, logLine);
        QFETCH(QList<int>, macros);
        QFETCH(QList<int>, keys);

        QuietSink sink;
        RequestCore::Options options;
        options.connectionId = 77;
        // These codes need no telemetry, so the core runs without a record source.
        RequestCore core(nullptr, sink, options);
        QCOMPARE(tcpAnswer(core, command, 1, payload).value_or("(none)"), reply);
        // The whole lists are compared, here and in the two lines below, so an extra log line or
        // an action from the wrong code fails as well as a missing one.
        QCOMPARE(sink.lines, logLine.isEmpty() ? QStringList() : QStringList{logLine});
        QCOMPARE(sink.macros, macros);
        QCOMPARE(sink.keys, keys);
    }
};

VANTOR_TEST_MAIN(TestRequestCore)
#include "tst_requestcore.moc"
