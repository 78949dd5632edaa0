/*
 * Runs a real server on the loopback address and talks to it through client sockets, comparing its
 * reply frames, log lines and signals with the expected ones. init() builds a temporary folder,
 * settings, data sources and a listening server for each test or data row, and cleanup() takes
 * them down again. Connections are served on their own threads; what they signal is queued to the
 * GUI thread and gathered in log and clientCount, so a test has to turn the event loop before it
 * relies on either. A connection's id is not known beforehand and is read back from the log. Some
 * tests stop, delete or replace the server, so server and port must be kept in step.
 */
#include "app/AppSettings.h"
#include "server/ProtocolMessage.h"
#include "server/VantorServer.h"
#include "server/VantorServerThread.h"
#include "tests/server/ServerTestClient.h"
#include "tests/support/Fixtures.h"
#include "tests/support/IsolatedTestMain.h"
#include "tests/support/ServerSources.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// One sigDebugString emission as the test object received it.
struct LogLine
{
    QString text;
    // 1 for the client name line; the other lines checked here come with 0.
    int level;
    // Taken when the line is received: false would mean the slot ran directly on a connection
    // thread, where appending to log would be a data race.
    bool inGuiThread;
};

// Builds expected frames with the server's own encoder. Many rows spell the bytes out instead, so
// that an error in the encoder can't hide on both sides. The length field counts what follows the
// first 8 bytes: in "@000018;202;000001;vantor;" that is 4 for "202;", 7 for "000001;" and 7 for
// "vantor;".
QByteArray frame(int command, int clientId, const QString& payload)
{
    return ProtocolMessage(command, clientId, payload).bytes;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row too, so rows share no server, log or
// client count.
class TestVantorServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replies_data();
    void replies();
    void drops_data();
    void drops();
    void pipelinedRequests();
    void requestsSplitAcrossWrites();
    void clientNameLogLine_data();
    void clientNameLogLine();
    void logLinesOfOneConnection();
    void chatMacroAndKeySignals_data();
    void chatMacroAndKeySignals();
    void autoChatFromRealAppIni();
    void autoChatFollowsDocumentsFolder();
    void snapshotServedAsAssigned();
    void snapshotRepliesAreConsistentWhileUpdated();
    void stalledClientDoesNotDelayAnother();
    void unfinishedHeaderIsDroppedAndConnectionKept();
    void clientCountFollowsConnections();
    void stopEndsEveryConnection();
    void destructionWithClientsConnected();
    void repeatedStartAndStop();
    void invalidPortTextDoesNotListen_data();
    void invalidPortTextDoesNotListen();
    void validPortTextListens();
    void portInUse();

private:
    VantorServer* newServer();
    QStringList logTexts() const;
    int descriptorOfLatestConnection() const;
    bool waitForLog(const QString& text, int timeoutMs = 5000);

    std::unique_ptr<QTemporaryDir> dir;
    // Has to outlive settings, which works through the object parented here.
    std::unique_ptr<QObject> owner; // parent of the settings file object
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<testsupport::StoreSources> sources;
    // Deleted by cleanup(). A test that deletes the server itself must set this to null, or
    // cleanup() would delete it twice.
    VantorServer* server = nullptr;
    // The port the system gave to server; to be read again whenever server is replaced.
    quint16 port = 0;
    // Touched in the GUI thread alone, so it needs no lock.
    QList<LogLine> log;
    int clientCount = 0; // as last announced by sigClientCountChanged
};

// Returns a server that is wired to log and clientCount but not yet listening. The connections are
// made before start(), so that the line start() itself logs is caught as well.
VantorServer* TestVantorServer::newServer()
{
    auto* s = new VantorServer(sources->sources(), owner.get());
    s->setListenAddress(QHostAddress::LocalHost);
    // The context object this lives in the GUI thread, so a signal emitted on a connection thread
    // is queued and runs here later; one emitted in the GUI thread runs at once.
    connect(s, &VantorServer::sigClientCountChanged, this, [this](int n) { clientCount = n; });
    connect(s, &VantorServer::sigDebugString, this, [this](const QString& text, int level) {
        log.append(
            {text, level, QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
    return s;
}

void TestVantorServer::init()
{
    dir = std::make_unique<QTemporaryDir>();
    owner = std::make_unique<QObject>();
    settings = std::make_unique<AppSettings>(dir->filePath("vantor.ini"), owner.get());
    // Without an app.ini the 205 request answers "iRacing not found", whatever is installed on the
    // machine running the test.
    settings->setIracingDocument(dir->filePath("documents")); // no app.ini there
    sources = std::make_unique<testsupport::StoreSources>(*settings);
    log.clear();
    clientCount = 0;
    server = newServer();
    // Port 0 lets the system pick a free port, so test programs running at the same time do not
    // collide.
    server->start(quint16(0));
    QVERIFY(server->isListening());
    port = server->serverPort();
}

// Users go before what they use: the server reads from sources, sources was built on settings, and
// settings needs owner. The folder goes last, once the settings file in it is no longer in use.
// This also runs after a failed test, and deleting a null server does nothing.
void TestVantorServer::cleanup()
{
    delete server;
    server = nullptr;
    sources.reset();
    settings.reset();
    owner.reset();
    dir.reset();
}

QStringList TestVantorServer::logTexts() const
{
    QStringList texts;
    for (const LogLine& line : log)
        texts << line.text;
    return texts;
}

// Searches from the newest line back, so with several clients it gives the one that connected
// last: "(Server) - Connecting... 1234" gives 1234. It looks at the log as it stands and gives -1
// if no such line is there, so a caller first waits for a sign of the connection, such as a reply
// or a new client count.
int TestVantorServer::descriptorOfLatestConnection() const
{
    const QString prefix = QStringLiteral("(Server) - Connecting... ");
    for (int i = log.size() - 1; i >= 0; --i)
        if (log[i].text.startsWith(prefix))
            return log[i].text.mid(prefix.size()).toInt();
    return -1;
}

// Matches a whole line, not a part of one, and also finds lines logged before the call. Turning
// the event loop is what delivers lines queued by connection threads; a plain sleep would wait in
// vain.
bool TestVantorServer::waitForLog(const QString& text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!logTexts().contains(text)) {
        if (clock.elapsed() > timeoutMs)
            return false;
        turnEventLoop(5);
    }
    return true;
}

// The rows pin the exact bytes. A 206 or 209 whose argument is no number is still acknowledged,
// and bytes ahead of the '@' are skipped.
void TestVantorServer::replies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply"); // "{id}" stands for the connection id

    QTest::newRow("202 echoes client id")
        << QByteArray("@000012;202;000042;;") << QByteArray("@000018;202;000042;vantor;");
    QTest::newRow("202 ignores its payload")
        << QByteArray("@000015;202;000001;abc;") << QByteArray("@000018;202;000001;vantor;");
    QTest::newRow("202 with largest client id")
        << QByteArray("@000012;202;999999;;") << QByteArray("@000018;202;999999;vantor;");
    // The request carries client id 7, which the reply repeats in its header, while its payload is
    // the connection's own id. Since that differs from run to run, replies() fills it in.
    QTest::newRow("203 answers the connection id, echoes the client id")
        << QByteArray("@000012;203;000007;;") << QByteArray("{id}");
    QTest::newRow("205 without app.ini") << QByteArray("@000012;205;000001;;")
                                         << QByteArray("@000029;205;000001;iRacing not found;");
    QTest::newRow("206") << QByteArray("@000013;206;000003;3;")
                         << QByteArray("@000021;206;000003;Button ok;");
    QTest::newRow("206 with no number")
        << QByteArray("@000015;206;000003;abc;") << QByteArray("@000021;206;000003;Button ok;");
    // A default-constructed snapshot is what the server should hold before anything is published,
    // so its JSON is the expected reply.
    QTest::newRow("207 before any data")
        << QByteArray("@000012;207;000001;;")
        << frame(207, 1, jsonReplyText(SimSnapshot().telemetryJson()));
    QTest::newRow("208 before any data")
        << QByteArray("@000012;208;000002;;")
        << frame(208, 2, jsonReplyText(SimSnapshot().sessionInfoJson()));
    QTest::newRow("209") << QByteArray("@000014;209;000013;13;")
                         << QByteArray("@000018;209;000013;KEY OK;");
    QTest::newRow("209 with no number")
        << QByteArray("@000012;209;000013;;") << QByteArray("@000018;209;000013;KEY OK;");
    QTest::newRow("junk before the request")
        << QByteArray("\r\nxx@000012;202;000005;;") << QByteArray("@000018;202;000005;vantor;");
}

void TestVantorServer::replies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    ServerTestClient client(port);
    QVERIFY(client.isConnected());
    client.send(request);
    const QByteArray answer = client.readFrame();
    // The answer has been read by now, so the connection exists and its log line can be looked up.
    // An id of 0 or less would mean that no line was found or that it held no number.
    if (reply == "{id}") {
        const int id = descriptorOfLatestConnection();
        QVERIFY(id > 0);
        reply = frame(203, 7, QString::number(id));
    }
    QCOMPARE(answer, reply);
}

void TestVantorServer::drops_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("logLine"); // empty: nothing logged

    QTest::newRow("204") << QByteArray("@000012;204;000001;;") << QString();
    QTest::newRow("200") << QByteArray("@000012;200;000001;;") << QString();
    QTest::newRow("299") << QByteArray("@000012;299;000001;;") << QString();
    QTest::newRow("000") << QByteArray("@000012;000;000001;;") << QString();
    QTest::newRow("201 has no reply") << QByteArray("@000016;201;000001;Dash;") << QString();
    // The length is right, 8 + 10 = 18 bytes, but the frame ends after the client id, with no
    // separator and no payload.
    QTest::newRow("frame of 18 bytes") << QByteArray("@000010;202;000001") << QString();
    // "-00001" fills the six places of the id field and reads as -1, but a reply can't carry it
    // back, so the reply is given up and logged.
    QTest::newRow("reply that does not fit the header")
        << QByteArray("@000012;202;-00001;;")
        << QStringLiteral("(Server) - Reply to command 202 not sent: client id -1 or its 6 "
                          "payload bytes do not fit a frame");
}

// The dropped request and the next one go out together: the first answer
// must be the next one's.
void TestVantorServer::drops()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, logLine);

    ServerTestClient client(port);
    client.send(request + "@000012;202;000009;;");
    QCOMPARE(client.readFrame(), QByteArray("@000018;202;000009;vantor;"));
    QVERIFY(client.isConnected());
    // The log line travels through the event loop apart from the reply bytes, so it may come later
    // than the answer just read.
    if (!logLine.isEmpty()) {
        QVERIFY2(waitForLog(logLine), qPrintable(logTexts().join('\n')));
        for (const LogLine& line : log)
            if (line.text == logLine)
                QCOMPARE(line.level, 0);
    }
}

// Five requests in one write must give five answers in the same order, though the commands differ.
// The client ids 1 to 5 tell them apart.
void TestVantorServer::pipelinedRequests()
{
    ServerTestClient client(port);
    client.send("@000012;202;000001;;"
                "@000012;203;000002;;"
                "@000013;206;000003;2;"
                "@000014;209;000004;65;"
                "@000012;202;000005;;");
    QCOMPARE(client.readFrame(), QByteArray("@000018;202;000001;vantor;"));
    QCOMPARE(client.readFrame(), frame(203, 2, QString::number(descriptorOfLatestConnection())));
    QCOMPARE(client.readFrame(), QByteArray("@000021;206;000003;Button ok;"));
    QCOMPARE(client.readFrame(), QByteArray("@000018;209;000004;KEY OK;"));
    QCOMPARE(client.readFrame(), QByteArray("@000018;202;000005;vantor;"));
}

// The cuts fall inside the length field ("@00" and "0012") and right after the command ("202" and
// ";000003"), and the second write both ends one frame and begins the next. The pauses give the
// server time to read the pieces separately; sent back to back, TCP could join them and the test
// would prove little.
void TestVantorServer::requestsSplitAcrossWrites()
{
    ServerTestClient client(port);
    client.send("@000012;202;000001;;@00");
    QThread::msleep(30);
    client.send("0012;202;000002;;@000012;202");
    QThread::msleep(30);
    client.send(";000003;;");
    QCOMPARE(client.readFrame(), QByteArray("@000018;202;000001;vantor;"));
    QCOMPARE(client.readFrame(), QByteArray("@000018;202;000002;vantor;"));
    QCOMPARE(client.readFrame(), QByteArray("@000018;202;000003;vantor;"));
}

void TestVantorServer::clientNameLogLine_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("line");
    QTest::newRow("Dash") << QByteArray("@000016;201;000001;Dash;")
                          << QStringLiteral("(Server) - Client Name: Dash");
    QTest::newRow("empty") << QByteArray("@000012;201;000001;;")
                           << QStringLiteral("(Server) - Client Name: ");
    // Text from a client can neither forge a line of its own nor fill the log.
    QTest::newRow("line breaks shown escaped")
        << ProtocolMessage(201, 1, QStringLiteral("a\n(Server) - Input from 192.168.1.99 refused\r\x1b")).bytes
        << QStringLiteral("(Server) - Client Name: a\\n(Server) - Input from 192.168.1.99 refused\\r\\x1b");
    // Of 100000 letters 256 are logged.
    QTest::newRow("name cut to its limit")
        << ProtocolMessage(201, 1, QString(100000, QLatin1Char('n'))).bytes
        << QStringLiteral("(Server) - Client Name: ") + QString(256, QLatin1Char('n'));
    // QString::arg() replaces place markers in whatever text it is given, so a name put in before
    // a further arg() call would lose its "%2".
    QTest::newRow("place marker kept")
        << QByteArray("@000016;201;000001;%2 x;") << QStringLiteral("(Server) - Client Name: %2 x");
}

void TestVantorServer::clientNameLogLine()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, line);
    ServerTestClient client(port);
    client.send(request);
    // A 201 request has no reply, so the log line is the only sign that it was handled.
    QVERIFY(waitForLog(line));
    for (const LogLine& entry : log)
        if (entry.text == line)
            QCOMPARE(entry.level, 1);
}

// Compares the whole log, so a line that is missing, doubled, extra or out of order fails. The
// first entry stems from the start() in init().
void TestVantorServer::logLinesOfOneConnection()
{
    {
        ServerTestClient client(port);
        client.send("@000012;202;000001;;");
        QVERIFY(!client.readFrame().isEmpty());
        client.send("@000012;203;000001;;");
        QVERIFY(!client.readFrame().isEmpty());
        // Text without an '@' is reported and dropped, and the connection stays open. Waiting for
        // the report before closing keeps the disconnection line behind it.
        client.send("no frame here");
        QVERIFY(waitForLog(QStringLiteral("Client: Header not found.")));
        client.close();
    }
    const int id = descriptorOfLatestConnection();
    QVERIFY(waitForLog(QStringLiteral("(Server) - Client disconnected ID:%1").arg(id)));

    const QStringList expected = {
        QStringLiteral("(Server) - Listening to port %1").arg(port),
        QStringLiteral("(Server) - Connecting... %1").arg(id),
        QStringLiteral("(Server) - Get Server name: Vantor"),
        QStringLiteral("(Server) - Get Client ID: %1").arg(id),
        QStringLiteral("Client: Header not found."),
        QStringLiteral("(Server) - Client disconnected ID:%1").arg(id),
    };
    QCOMPARE(logTexts(), expected);
    for (const LogLine& line : log) {
        QCOMPARE(line.level, 0);
        QVERIFY(line.inGuiThread);
    }
}

// Macros are numbered from 1 in the request and from 0 in the signal: "15" emits 14. What is no
// number counts as 0 and so emits -1. The most negative int also gives -1, where a plain
// subtraction of 1 would overflow. Keys are passed on unchanged, with 0 for no number.
void TestVantorServer::chatMacroAndKeySignals_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("emitted");

    QTest::newRow("macro 1") << 206 << "1" << 0;
    QTest::newRow("macro 15") << 206 << "15" << 14;
    QTest::newRow("macro 0") << 206 << "0" << -1;
    QTest::newRow("macro 16") << 206 << "16" << 15;
    QTest::newRow("macro no number") << 206 << "x" << -1;
    QTest::newRow("macro empty") << 206 << "" << -1;
    QTest::newRow("macro most negative") << 206 << "-2147483648" << -1;
    QTest::newRow("key 13") << 209 << "13" << 13;
    QTest::newRow("key no number") << 209 << "enter" << 0;
}

void TestVantorServer::chatMacroAndKeySignals()
{
    QFETCH(int, command);
    QFETCH(QString, argument);
    QFETCH(int, emitted);

    QList<int> values;
    bool allInGuiThread = true;
    auto record = [&](int value) {
        values << value;
        allInGuiThread =
            allInGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    // The choice compiles because both signals have the same signature; changing the parameters of
    // one breaks it.
    connect(server,
            command == 206 ? &VantorServer::sigButtonChatClicked : &VantorServer::sigKeyboardKey,
            this, record);

    ServerTestClient client(port);
    client.send(frame(command, 1, argument));
    QCOMPARE(client.readFrame(), frame(command, 1, command == 206 ? "Button ok" : "KEY OK"));
    // The signal is queued to the GUI thread and may arrive after the reply. Comparing the whole
    // list also catches a signal that comes twice.
    QTRY_COMPARE(values, QList<int>{emitted});
    QVERIFY(allInGuiThread);
}

// The folder is changed after the server has started, so the request must use the current setting.
// Fourteen bars separate fifteen messages, and an empty one keeps its place: two are empty between
// "Thanks!$" and the ninth message.
void TestVantorServer::autoChatFromRealAppIni()
{
    settings->setIracingDocument(testsupport::fixturesFolder());
    ServerTestClient client(port);
    client.send("@000012;205;000001;;");
    QCOMPARE(client.readFrame(),
             frame(205, 1,
                   "Pitting In$|Pitting Out$|Pass Left$|Pass Right$|Sorry!$|Thanks!$|||"
                   "Quit yo Jibber-jabber!$|Shut up, crazy fool!$|||||"));
}

void TestVantorServer::autoChatFollowsDocumentsFolder()
{
    ServerTestClient client(port);
    client.send("@000012;205;000001;;");
    QCOMPARE(client.readFrame(), frame(205, 1, "iRacing not found"));

    // A new folder chosen while the server runs is read on the next request.
    QDir(dir->path()).mkpath("other");
    // AutoChatStr2 must land in the second field, with the blanks, the tab and the comment after
    // it cut off, while the comma inside the text stays. The file is closed before the request
    // goes out, so that its content is on disk when the server reads it.
    QFile ini(dir->filePath("other/app.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Autochat Messages]\nAutoChatStr2=Box, box   \t; comment\n");
    ini.close();
    settings->setIracingDocument(dir->filePath("other"));
    client.send("@000012;205;000001;;");
    QCOMPARE(client.readFrame(), frame(205, 1, "|Box, box|||||||||||||"));
}

// The accented letter and 0.1f, which has no exact binary form, are values where text encoding or
// number formatting could differ; the reply must match the snapshot's own JSON byte for byte.
void TestVantorServer::snapshotServedAsAssigned()
{
    SimSnapshot snapshot;
    snapshot.WeekendInfo.TrackName = QStringLiteral("Circuit Gilles-Villeneuve \u00e9");
    snapshot.FuelLevel = 0.1f;
    sources->snapshots.publish(snapshot);

    ServerTestClient client(port);
    client.send("@000012;208;000001;;@000012;207;000001;;");
    QCOMPARE(client.readFrame(), frame(208, 1, jsonReplyText(snapshot.sessionInfoJson())));
    QCOMPARE(client.readFrame(), frame(207, 1, jsonReplyText(snapshot.telemetryJson())));

    // Changing the snapshot afterwards leaves the published record alone.
    snapshot.WeekendInfo.TrackName = QStringLiteral("Elsewhere");
    client.send("@000012;208;000001;;");
    QVERIFY(client.readFrame().contains("Gilles-Villeneuve"));
}

// Each assigned record carries one number in a text and in two numbers; a
// reply mixing two records would show different ones.
void TestVantorServer::snapshotRepliesAreConsistentWhileUpdated()
{
    ServerTestClient client(port);
    for (int i = 0; i < 150; ++i) {
        SimSnapshot snapshot;
        snapshot.WeekendInfo.TrackName = QStringLiteral("Track %1").arg(i);
        snapshot.SessionInfo.SessionType = QStringLiteral("Type %1").arg(i);
        snapshot.SessionInfo.SessionLaps = i;
        snapshot.SessionInfo.SessionNum = i;
        sources->snapshots.publish(snapshot);
        client.send("@000012;208;000001;;");
        // Requests go out in every round but are read in every third, so publishing runs on while
        // replies are pending. In round 3 the requests of rounds 1 to 3 are open: the first reply
        // is checked and the others are drained until 50 ms pass without a frame.
        if (i % 3 == 0) {
            ProtocolMessage reply;
            QVERIFY(reply.parse(client.readFrame()));
            QString payload = reply.payload;
            // The last character comes after the JSON object and has to go before parsing.
            payload.chop(1);
            const QJsonObject object = QJsonDocument::fromJson(payload.toUtf8()).object();
            // Compared with the reply's own number and not with i: a request may be served after a
            // later record was published, which is fine as long as the reply comes from a single
            // record.
            const int laps = object.value("SI.SessionLaps").toInt();
            QCOMPARE(object.value("SI.SessionNum").toInt(), laps);
            QCOMPARE(object.value("WI.Trackname").toString(), QStringLiteral("Track %1").arg(laps));
            QCOMPARE(object.value("SI.SessionType").toString(),
                     QStringLiteral("Type %1").arg(laps));
            while (!client.readFrame(50).isEmpty()) {
            }
        }
    }
}

// Shows that a connection waiting for the rest of a frame holds up nobody else. The stalled client
// sends 14 bytes of a frame announced as 8 + 15 = 23, and the other client must be served before
// the wait runs out.
void TestVantorServer::stalledClientDoesNotDelayAnother()
{
    FrameReader::Options options;
    options.waitMs = 2000; // the stall ends the stalled connection after this
    server->setReaderOptions(options);

    ServerTestClient stalled(port);
    stalled.send("@000015;202;00");
    QTRY_COMPARE(clientCount, 1);
    const int stalledId = descriptorOfLatestConnection();
    turnEventLoop(100); // the stalled thread is now waiting for the rest

    ServerTestClient other(port);
    other.send("@000012;202;000002;;");
    QCOMPARE(other.readFrame(), QByteArray("@000018;202;000002;vantor;"));
    // Served while the stalled connection was still waiting.
    QVERIFY(stalled.isConnected());
    const QString stalledGone =
        QStringLiteral("(Server) - Client disconnected ID:%1").arg(stalledId);
    // Holds only if the other client was answered within the 2000 ms wait, so shortening waitMs
    // makes this check depend on the machine's speed.
    QVERIFY(!logTexts().contains(stalledGone));

    // The stall then ends that connection, through the usual path.
    QVERIFY(stalled.waitForClosed(10000));
    QVERIFY(waitForLog(stalledGone));
    QVERIFY(other.isConnected());
    other.send("@000012;202;000003;;");
    QCOMPARE(other.readFrame(), QByteArray("@000018;202;000003;vantor;"));
}

// The counterpart of the stalled client: here the header itself is incomplete, so after 300 ms the
// bytes are dropped and the connection goes on, whereas a complete header with its body missing
// ends the connection.
void TestVantorServer::unfinishedHeaderIsDroppedAndConnectionKept()
{
    FrameReader::Options options;
    options.waitMs = 300;
    server->setReaderOptions(options);

    ServerTestClient client(port);
    client.send("xx@12");
    QVERIFY(waitForLog(QStringLiteral("Client: Header not found.")));
    const int id = descriptorOfLatestConnection();

    // Were "xx@12" still kept, these bytes would be read as its continuation and the request would
    // be lost.
    client.send("@000012;202;000004;;");
    QCOMPARE(client.readFrame(), QByteArray("@000018;202;000004;vantor;"));
    QVERIFY(client.isConnected());
    QVERIFY(!logTexts().contains(QStringLiteral("(Server) - Client disconnected ID:%1").arg(id)));
    for (const LogLine& line : log)
        QCOMPARE(line.level, 0);
}

void TestVantorServer::clientCountFollowsConnections()
{
    QList<int> counts;
    connect(server, &VantorServer::sigClientCountChanged, this, [&](int n) { counts << n; });
    QVERIFY(!server->clientConnected());

    auto first = std::make_unique<ServerTestClient>(port);
    // Waiting between the two connects gives each count time to be announced before the next
    // change.
    QTRY_COMPARE(clientCount, 1);
    auto second = std::make_unique<ServerTestClient>(port);
    QTRY_COMPARE(clientCount, 2);
    QVERIFY(server->clientConnected());

    first->close();
    QTRY_COMPARE(clientCount, 1);
    QVERIFY(server->clientConnected());
    // The one left is still served.
    second->send("@000012;202;000001;;");
    QCOMPARE(second->readFrame(), QByteArray("@000018;202;000001;vantor;"));

    second->close();
    QTRY_COMPARE(clientCount, 0);
    QVERIFY(!server->clientConnected());
    // Gives a surplus announcement time to arrive, so that the exact sequence below can fail on
    // it.
    turnEventLoop(50);
    QCOMPARE(counts, (QList<int>{1, 2, 1, 0}));
}

void TestVantorServer::stopEndsEveryConnection()
{
    std::vector<std::unique_ptr<ServerTestClient>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(std::make_unique<ServerTestClient>(port));
    QTRY_COMPARE(clientCount, 3);
    clients[0]->send("@000012;202;000001;;");
    QVERIFY(!clients[0]->readFrame().isEmpty());
    clients[1]->send("@000015;202;00"); // mid-frame: its thread waits for the rest
    turnEventLoop(100);

    const int linesBefore = log.size();
    server->stop();
    // Checked without turning the event loop: stop() has to announce 0 before it returns.
    QCOMPARE(clientCount, 0);
    QVERIFY(!server->clientConnected());
    for (auto& client : clients)
        QVERIFY(client->waitForClosed());
    turnEventLoop(100);
    // The connection threads are children of the server, so an empty list means that they were
    // deleted and not merely told to finish.
    QVERIFY(server->findChildren<QThread*>().isEmpty());
    // Ended by the server: no disconnection lines.
    QCOMPARE(log.size(), linesBefore);

    // The server still accepts until it is deleted.
    ServerTestClient late(port);
    late.send("@000012;202;000001;;");
    QCOMPARE(late.readFrame(), QByteArray("@000018;202;000001;vantor;"));
}

// Deleting the server without a stop() before it must end an idle connection as well as one
// waiting for the rest of a frame.
void TestVantorServer::destructionWithClientsConnected()
{
    ServerTestClient idle(port);
    ServerTestClient midFrame(port);
    QTRY_COMPARE(clientCount, 2);
    midFrame.send("@000015;202;00");
    turnEventLoop(100);

    // QPointer turns null when its object is destroyed, which makes it possible to ask about the
    // thread after the delete. value(0) gives null for an empty list, so the check below catches a
    // server without threads.
    QPointer<QThread> thread = server->findChildren<QThread*>().value(0);
    QVERIFY(thread);
    delete server;
    server = nullptr;
    QVERIFY(thread.isNull());
    QVERIFY(idle.waitForClosed());
    QVERIFY(midFrame.waitForClosed());
}

// Takes the server down while one client has been answered and another has sent 5 bytes of a
// header, over and over, to bring out races between ending threads and deleting their server.
void TestVantorServer::repeatedStartAndStop()
{
    for (int round = 0; round < 8; ++round) {
        std::vector<std::unique_ptr<ServerTestClient>> clients;
        for (int i = 0; i < 2; ++i)
            clients.push_back(std::make_unique<ServerTestClient>(port));
        clients[0]->send("@000012;207;000001;;");
        QVERIFY(!clients[0]->readFrame().isEmpty());
        clients[1]->send("@0000");

        server->stop();
        // The deletion happens once the event loop runs, as it would when asked for from a slot.
        // The new server takes whatever port is free, so it need not wait for the old one to let
        // go.
        server->deleteLater();
        server = nullptr;
        for (auto& client : clients)
            QVERIFY(client->waitForClosed());
        turnEventLoop(20);

        server = newServer();
        server->start(quint16(0));
        QVERIFY(server->isListening());
        // The next round's clients connect through this field.
        port = server->serverPort();
    }
}

// The text form of start() refuses 0, while the numeric form takes it as a request for a free
// port.
void TestVantorServer::invalidPortTextDoesNotListen_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("word") << "abc";
    QTest::newRow("above 65535") << "70000";
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-1";
    QTest::newRow("empty") << "";
    QTest::newRow("trailing letters") << "4781x";
}

void TestVantorServer::invalidPortTextDoesNotListen()
{
    QFETCH(QString, text);
    VantorServer* fresh = newServer();
    // init() has already logged its own line; without this the size and index checks below would
    // see it.
    log.clear();
    fresh->start(text);
    QVERIFY(!fresh->isListening());
    // start() runs in the GUI thread, so its line is in the log when it returns and no waiting is
    // needed.
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].text,
             QStringLiteral("(Server) - Could not start server: \"%1\" is not a port number from "
                            "1 to 65535")
                 .arg(text));
    QCOMPARE(log[0].level, 0);
    delete fresh;
}

void TestVantorServer::validPortTextListens()
{
    // A port known to be free: take one, let it go, use its number.
    quint16 freePort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    VantorServer* fresh = newServer();
    log.clear();
    // Blanks around the number are accepted, unlike the trailing letters refused in the test
    // above.
    fresh->start(QStringLiteral(" %1 ").arg(freePort));
    QVERIFY(fresh->isListening());
    QCOMPARE(fresh->serverPort(), freePort);
    QCOMPARE(logTexts(),
             QStringList{QStringLiteral("(Server) - Listening to port %1").arg(freePort)});
    delete fresh;
}

// When the system refuses the port, the line gives no reason, unlike the one for a text that is no
// port number. The failed server must be deletable like a listening one.
void TestVantorServer::portInUse()
{
    VantorServer* second = newServer();
    log.clear();
    second->start(port); // held by the server of init()
    QVERIFY(!second->isListening());
    QCOMPARE(logTexts(), QStringList{QStringLiteral("(Server) - Could not start server")});
    delete second;
}

// The .moc include has to follow because a class with Q_OBJECT is defined in this source file, not
// in a header; without it the test would not link.
VANTOR_TEST_GUILESS_MAIN(TestVantorServer)
#include "tst_vantorserver.moc"
