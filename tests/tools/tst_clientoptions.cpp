/*
 * Turns command lines into a numeric command code, an argument text and a reply flag, or into an
 * error text, and compares the results with tables. Qt Test runs each _data slot first, then its
 * partner once per row. Both partners put a program name in front of the row's words, since
 * parseClientOptions takes the whole argument list. Option values, defaults and the usage text are
 * checked without tables, and no connection is opened.
 */
#include "tools/vantor-client/ClientOptions.h"
#include "tests/support/IsolatedTestMain.h"

class TestClientOptions : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void defaults();
    void helpNamesThePitCommandsAndBroadcastKinds();
};

// A row holds the words after the program name, then what they must become. The values are
// streamed in the order of the columns and must match their types.
void TestClientOptions::accepted_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("expectsReply");

    // 201 is the one code in this table that expects no reply, whether it is given by name or by
    // number.
    QTest::newRow("name") << QStringList{"name", "Dash"} << 201 << "Dash" << false;
    // The text may be left out and becomes an empty argument, while macro and key are refused
    // without theirs.
    QTest::newRow("name without text") << QStringList{"name"} << 201 << "" << false;
    QTest::newRow("server-name") << QStringList{"server-name"} << 202 << "" << true;
    QTest::newRow("client-id") << QStringList{"client-id"} << 203 << "" << true;
    QTest::newRow("autochat") << QStringList{"autochat"} << 205 << "" << true;
    QTest::newRow("macro") << QStringList{"macro", "3"} << 206 << "3" << true;
    QTest::newRow("telemetry") << QStringList{"telemetry"} << 207 << "" << true;
    QTest::newRow("session") << QStringList{"session"} << 208 << "" << true;
    QTest::newRow("key") << QStringList{"key", "13"} << 209 << "13" << true;
    // "-1" starts with a dash but must be taken as the argument, not as an option.
    QTest::newRow("key with negative code") << QStringList{"key", "-1"} << 209 << "-1" << true;
    // The same word gives another code when a path follows: 208 alone, 212 with a path.
    QTest::newRow("session path")
        << QStringList{"session", "WeekendInfo:TrackName:"} << 212 << "WeekendInfo:TrackName:"
        << true;
    QTest::newRow("vars") << QStringList{"vars"} << 210 << "" << true;
    QTest::newRow("get") << QStringList{"get", "Speed,RPM"} << 211 << "Speed,RPM" << true;
    QTest::newRow("get everything") << QStringList{"get"} << 211 << "" << true;
    // Rate and names are joined by a semicolon; the commas inside the names stay, so 60 and
    // Speed,Gear become "60;Speed,Gear".
    QTest::newRow("subscribe")
        << QStringList{"subscribe", "60", "Speed,Gear"} << 213 << "60;Speed,Gear" << true;
    // The count stays out of the argument, so the server is not told of it. A rate of 0 is
    // accepted here.
    QTest::newRow("subscribe with count")
        << QStringList{"subscribe", "0", "Speed", "--count", "3"} << 213 << "0;Speed" << true;
    // pit joins its words with a space, where subscribe and broadcast use a semicolon.
    QTest::newRow("pit with value") << QStringList{"pit", "fuel", "20"} << 215 << "fuel 20" << true;
    QTest::newRow("pit without value") << QStringList{"pit", "clear"} << 215 << "clear" << true;
    // The parser does not check pit names; judging them is left to the server.
    QTest::newRow("pit passes a bad name on")
        << QStringList{"pit", "nitro"} << 215 << "nitro" << true;
    QTest::newRow("broadcast")
        << QStringList{"broadcast", "10", "1", "0"} << 216 << "10;1;0" << true;
    // A bare number is taken as the code itself, and the reply flag still follows from the code.
    QTest::newRow("code") << QStringList{"207"} << 207 << "" << true;
    QTest::newRow("code 201 has no reply") << QStringList{"201", "x"} << 201 << "x" << false;
    // The argument of a bare code goes through unchanged, even with a semicolon in it.
    QTest::newRow("unassigned code with argument")
        << QStringList{"204", "a;b"} << 204 << "a;b" << true;
}

// The error is checked first, so a refused row fails with the parser's own message rather than
// with a wrong code.
void TestClientOptions::accepted()
{
    QFETCH(QStringList, args);
    QFETCH(int, command);
    QFETCH(QString, argument);
    QFETCH(bool, expectsReply);

    const ClientOptionsParse parse = parseClientOptions(QStringList{"vantor-client"} + args);
    QVERIFY2(parse.error.isEmpty(), qPrintable(parse.error));
    QCOMPARE(parse.options.command, command);
    QCOMPARE(parse.options.argument, argument);
    QCOMPARE(parse.options.expectsReply, expectsReply);
}

// The error texts are compared whole, so a change of wording in the parser has to be made here
// too.
void TestClientOptions::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << QStringList{} << "no command given";
    QTest::newRow("unknown name") << QStringList{"telemtry"} << "unknown command \"telemtry\"";
    // A number out of range gets the same error as a misspelt name.
    QTest::newRow("code above 999") << QStringList{"1000"} << "unknown command \"1000\"";
    QTest::newRow("macro without number") << QStringList{"macro"} << "macro needs its argument N";
    QTest::newRow("key without code") << QStringList{"key"} << "key needs its argument VK";
    // The 2 at the end is the surplus word, not a count: the pit row with three words after the
    // command ends in the same 2.
    QTest::newRow("too many") << QStringList{"key", "1", "2"}
                              << "too many arguments after the command: 2";
    QTest::newRow("pit without name") << QStringList{"pit"} << "pit needs its argument NAME [VALUE]";
    QTest::newRow("pit with two values")
        << QStringList{"pit", "fuel", "1", "2"} << "too many arguments after the command: 2";
    QTest::newRow("broadcast short")
        << QStringList{"broadcast", "10", "1"} << "broadcast needs its argument KIND ARG1 ARG2";
    QTest::newRow("subscribe without names")
        << QStringList{"subscribe", "10"} << "subscribe needs its argument HZ NAMES";
    QTest::newRow("count without subscribe")
        << QStringList{"get", "Speed", "--count", "2"} << "--count goes with subscribe only";
    QTest::newRow("count zero") << QStringList{"subscribe", "1", "Speed", "--count", "0"}
                                << "--count needs a number of frames above 0";
    // A missing value gives the same error as a value of 0.
    QTest::newRow("count missing")
        << QStringList{"subscribe", "1", "Speed", "--count"} << "--count needs a number of frames above 0";
    QTest::newRow("watch with subscribe")
        << QStringList{"--watch", "100", "subscribe", "1", "Speed"}
        << "--watch does not go with subscribe: the server pushes";
    QTest::newRow("port zero") << QStringList{"--port", "0", "session"}
                               << "--port needs a number from 1 to 65535";
    QTest::newRow("port word") << QStringList{"--port", "http", "session"}
                               << "--port needs a number from 1 to 65535";
    // One above the upper limit.
    QTest::newRow("id too large") << QStringList{"--id", "1000000", "session"}
                                  << "--id needs a number from 0 to 999999";
    QTest::newRow("watch zero") << QStringList{"--watch", "0", "session"}
                                << "--watch needs a number of milliseconds above 0";
    // This matches the wording of Qt's QCommandLineParser, hence the capital and the full stop
    // that the other errors lack.
    QTest::newRow("unknown option")
        << QStringList{"--verbose", "session"} << "Unknown option 'verbose'.";
}

void TestClientOptions::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const ClientOptionsParse parse = parseClientOptions(QStringList{"vantor-client"} + args);
    QCOMPARE(parse.error, error);
}

// The values given differ from the defaults checked below, so an option that was parsed but not
// stored would show.
void TestClientOptions::defaults()
{
    const ClientOptionsParse parse =
        parseClientOptions({"vantor-client", "--host", "10.0.0.2", "--port", "5000", "--id", "42",
                            "--watch", "250", "--timeout", "900", "session"});
    QVERIFY(parse.error.isEmpty());
    QCOMPARE(parse.options.host, QStringLiteral("10.0.0.2"));
    QCOMPARE(parse.options.port, quint16(5000));
    QCOMPARE(parse.options.clientId, 42);
    QCOMPARE(parse.options.watchMs, 250);
    QCOMPARE(parse.options.timeoutMs, 900);

    const ClientOptions plain = parseClientOptions({"vantor-client", "session"}).options;
    QCOMPARE(plain.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(plain.port, quint16(47812));
    QCOMPARE(plain.clientId, 1);
    // -1 stands for no --watch; it cannot clash with a given value, since those must be above 0.
    QCOMPARE(plain.watchMs, -1);
    QVERIFY(parseClientOptions({"vantor-client", "--help"}).helpRequested);
}

void TestClientOptions::helpNamesThePitCommandsAndBroadcastKinds()
{
    const QStringList lines = clientUsage().split('\n');
    // Indentation is trimmed and only the start is compared, so the descriptions after it can
    // change freely.
    const auto hasLineStartingWith = [&](const QString& start) {
        for (const QString& line : lines)
            if (line.trimmed().startsWith(start))
                return true;
        return false;
    };
    // The space at the end matters: without it "clear" would also be found in the lines for
    // cleartires or clearfuel.
    for (const char* pit : {"clear ", "tearoff ", "fuel LITRES ", "lf KPA ", "rf KPA ", "lr KPA ",
                            "rr KPA ", "cleartires ", "fastrepair ", "clearwindshield ",
                            "clearfastrepair ", "clearfuel ", "compound INDEX "})
        QVERIFY2(hasLineStartingWith(QLatin1String(pit)), pit);
    QVERIFY(hasLineStartingWith(QStringLiteral("10 telemetry command")));
    QVERIFY(hasLineStartingWith(QStringLiteral("13 video capture")));
    QVERIFY(hasLineStartingWith(QStringLiteral("pit NAME [VALUE]")));
    QVERIFY(hasLineStartingWith(QStringLiteral("broadcast KIND ARG1 ARG2")));
}

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
VANTOR_TEST_GUILESS_MAIN(TestClientOptions)
#include "tst_clientoptions.moc"
