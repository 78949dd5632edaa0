/*
 * Starts the client as a child process and checks its output, its error text, its exit code and
 * what reached the server. Most tests use the VantorServer that init builds on a free loopback
 * port, which run hands to the client. Two small servers replace it where a test needs scripted
 * pushes or silence. The exit code is 0 after success, 1 when the server cannot be reached or does
 * not answer, and 2 for a wrong command line. Servers and tests share one thread, so a blocking
 * wait would stop the server the client is waiting for.
 */
#include "app/AppSettings.h"
#include "server/ProtocolMessage.h"
#include "server/VantorServer.h"
#include "tests/support/Fixtures.h"
#include "tests/support/IsolatedTestMain.h"
#include "tests/support/ServerSources.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>

// Runs the built vantor-client against a server in this process. The test's
// event loop keeps turning while the program runs, so the server can serve.

Q_DECLARE_METATYPE(QList<int>)

namespace {
struct Run
{
    // Stays -1 if the program did not start or was killed for running too long, and is -2 after a
    // crash. In the -1 cases both texts are empty.
    int exitCode = -1;
    QString out;
    QString err;
};

// The program's output with "\n" line ends: on Windows the C runtime writes
// "\r\n" for each.
QByteArray plainLines(QByteArray text)
{
#ifdef Q_OS_WIN
    text.replace("\r\n", "\n");
#endif
    return text;
}

// A listener that accepts and never says a word.
class SilentServer : public QTcpServer
{
protected:
    // The socket takes over the descriptor and lives as long as the server, its parent. The
    // connection therefore stays open, and the client runs into its timeout instead of seeing a
    // disconnect.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
};
// Plays a server with a subscription: answers the first request with a 213
// reply, then pushes three frames with the request's client id, with an
// answer of another code among them that the client must pass over.
class PushingServer : public QTcpServer
{
public:
    QByteArray request; // the first whole request frame received

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // TCP may deliver a frame in pieces, so the bytes are gathered until one is whole.
            received += socket->readAll();
            // Six digits from the second byte on give the body length, and 8 more bytes belong to
            // the frame: with 8 in that field, 16 bytes are needed. Once a request is stored,
            // later data is ignored.
            if (!request.isEmpty() || received.size() < 8 ||
                received.size() < 8 + received.mid(1, 6).toInt())
                return;
            request = received.left(8 + received.mid(1, 6).toInt());
            ProtocolMessage asked;
            asked.parse(request);
            const auto send = [&](int code, const char* text) {
                socket->write(ProtocolMessage(code, asked.clientId, QLatin1String(text)).bytes);
            };
            // All five messages are written without returning to the event loop, so several can
            // reach the client in one read and it has to split them.
            send(213, R"({"subscribed":["Speed"],"unknown":[],"hz":10})");
            send(213, R"({"tick":1,"values":{"Speed":1.5},"update":3})");
            send(202, "vantor");
            send(213, R"({"tick":2,"values":{"Speed":2.5},"update":3})");
            // One frame more than the test's --count 2 allows; it must not be printed.
            send(213, R"({"tick":3,"values":{"Speed":3.5},"update":3})");
        });
    }

private:
    // Belongs to the server and not to a connection, so one instance serves one client; the bytes
    // of two would mix.
    QByteArray received;
};
} // namespace

class TestVantorClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answers_data();
    void answers();
    void telemetryIsPrettyJson();
    void clientIdIsTheConnectionId();
    void nameIsAnnounced();
    void macroReachesTheServer();
    void simulatorCommandsReachTheServer_data();
    void simulatorCommandsReachTheServer();
    void subscribePrintsEachPushedFrame();
    void unreachableServer();
    void serverThatDoesNotAnswer();
    void droppedCodeTimesOut();
    void usageError();
    void watchRepeats();

private:
    Run run(const QStringList& args, int timeoutMs = 15000);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QObject> owner;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<testsupport::StoreSources> sources;
    VantorServer* server = nullptr;
    // The server's debug texts since init, searched by tests to see what arrived.
    QStringList log;
};

// Runs before each test and each data row, so every run of the client meets a fresh server.
void TestVantorClient::init()
{
    dir = std::make_unique<QTemporaryDir>();
    owner = std::make_unique<QObject>();
    settings = std::make_unique<AppSettings>(dir->filePath("vantor.ini"), owner.get());
    settings->setIracingDocument(testsupport::fixturesFolder());
    sources = std::make_unique<testsupport::StoreSources>(*settings);
    server = new VantorServer(sources->sources(), owner.get());
    server->setListenAddress(QHostAddress::LocalHost);
    connect(server, &VantorServer::sigDebugString, this,
            [this](const QString& text, int) { log << text; });
    // The test object outlives the single test. Without this, watchRepeats would also count the
    // connections of earlier tests.
    log.clear();
    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // collide; run asks the server for the number.
    server->start(quint16(0));
    QVERIFY(server->isListening());
}

void TestVantorClient::cleanup()
{
    // The server was built from sources, and sources from settings, so they go in that order. The
    // owner follows the objects that were given it, and the folder goes last because the settings
    // file has its path there.
    delete server;
    server = nullptr;
    sources.reset();
    settings.reset();
    owner.reset();
    dir.reset();
}

// Runs the client against the server of init and returns once it has ended or timeoutMs has
// passed. The port option is put before the caller's words.
Run TestVantorClient::run(const QStringList& args, int timeoutMs)
{
    QProcess process;
    process.start(QStringLiteral(VANTOR_CLIENT_EXE),
                  QStringList{"--port", QString::number(server->serverPort())} + args);
    Run result;
    if (!process.waitForStarted(5000))
        return result;
    QElapsedTimer clock;
    clock.start();
    // waitForFinished would block this thread, and the server could neither accept nor answer.
    // Each pass handles events for about 10 ms at most.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The result is returned untouched, so its exit code of -1 fails a comparison with an expected
    // code.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    // After a crash QProcess has no valid exit code, so -2 is put in its place.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = QString::fromUtf8(plainLines(process.readAllStandardOutput()));
    result.err = QString::fromUtf8(plainLines(process.readAllStandardError()));
    return result;
}

void TestVantorClient::answers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");

    QTest::newRow("server-name") << QStringList{"server-name"} << "vantor\n";
    QTest::newRow("by code") << QStringList{"202"} << "vantor\n";
    QTest::newRow("with client id") << QStringList{"--id", "42", "server-name"} << "vantor\n";
    QTest::newRow("macro") << QStringList{"macro", "3"} << "Button ok\n";
    QTest::newRow("key") << QStringList{"key", "13"} << "KEY OK\n";
    QTest::newRow("pit") << QStringList{"pit", "fuel", "20"} << "PIT OK\n";
    // A refusal by the server is still an answer: it is printed to standard output, and the exit
    // code is 0.
    QTest::newRow("pit refused by the server")
        << QStringList{"pit", "tearoff", "3"} << "ERROR: tearoff takes no value\n";
    QTest::newRow("broadcast") << QStringList{"broadcast", "10", "1", "0"} << "BROADCAST OK\n";
    // Fourteen bars part fifteen places. Empty ones are kept, so each text keeps its position.
    QTest::newRow("autochat")
        << QStringList{"autochat"}
        << "Pitting In$|Pitting Out$|Pass Left$|Pass Right$|Sorry!$|Thanks!$|||"
           "Quit yo Jibber-jabber!$|Shut up, crazy fool!$|||||\n";
}

void TestVantorClient::answers()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    const Run result = run(args);
    // Checked first, so that a failing run shows the client's own message.
    QCOMPARE(result.err, QString());
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, 0);
}

void TestVantorClient::telemetryIsPrettyJson()
{
    SimSnapshot snapshot;
    snapshot.WeekendInfo.TrackName = QStringLiteral("Watkins Glen");
    // Published before the client starts, so the server has this snapshot when the request comes
    // in.
    sources->snapshots.publish(snapshot);

    const Run telemetry = run({"telemetry"});
    QCOMPARE(telemetry.exitCode, 0);
    // The expected text is built with jsonReplyText from the same snapshot, so this holds the
    // program to that function's layout. The parse at the end checks a real value, which two
    // equally empty texts would not have.
    QCOMPARE(telemetry.out, jsonReplyText(snapshot.telemetryJson()));

    const Run session = run({"session"});
    QCOMPARE(session.exitCode, 0);
    QCOMPARE(session.out, jsonReplyText(snapshot.sessionInfoJson()));
    QCOMPARE(QJsonDocument::fromJson(session.out.toUtf8()).object().value("WI.Trackname"),
             QJsonValue("Watkins Glen"));
}

void TestVantorClient::clientIdIsTheConnectionId()
{
    const Run result = run({"client-id"});
    QCOMPARE(result.exitCode, 0);
    // The number is not known beforehand, so the printed one is looked up in the server's log.
    const QString id = result.out.trimmed();
    QVERIFY(id.toInt() > 0);
    QTRY_VERIFY(log.contains(QStringLiteral("(Server) - Get Client ID: %1").arg(id)));
}

void TestVantorClient::nameIsAnnounced()
{
    const Run result = run({"name", "Button box"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString());
    // There is no reply to wait for, so the client may exit before the server has handled the
    // name; the check has to be repeated for a while.
    QTRY_VERIFY(log.contains(QStringLiteral("(Server) - Client Name: Button box")));
}

void TestVantorClient::macroReachesTheServer()
{
    QList<int> macros;
    connect(server, &VantorServer::sigButtonChatClicked, this, [&](int id) { macros << id; });
    QCOMPARE(run({"macro", "15"}).exitCode, 0);
    // Macros are counted from 1 on the command line and from 0 in the signal, so 15 arrives as 14.
    QTRY_COMPARE(macros, QList<int>{14});
}

void TestVantorClient::simulatorCommandsReachTheServer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("sent"); // kind, arg1, arg2

    // A pit command arrives as kind 9 with the command's number and its value: fuel 20 gives 9, 2,
    // 20. Without a value the last number is 0, as in the next row.
    QTest::newRow("pit fuel 20") << QStringList{"pit", "fuel", "20"} << QList<int>{9, 2, 20};
    QTest::newRow("pit clear") << QStringList{"pit", "clear"} << QList<int>{9, 0, 0};
    QTest::newRow("start disk telemetry")
        << QStringList{"broadcast", "10", "1", "0"} << QList<int>{10, 1, 0};
    // The minus sign must survive both the option parser and the way to the server.
    QTest::newRow("negative second argument")
        << QStringList{"broadcast", "12", "0", "-5"} << QList<int>{12, 0, -5};
}

void TestVantorClient::simulatorCommandsReachTheServer()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, sent);
    // A list of whole commands, so that a missing command or a second one received by then also
    // makes the comparison fail.
    QList<QList<int>> commands;
    connect(server, &VantorServer::sigSimulatorCommand, this, [&](int kind, int arg1, int arg2) {
        commands << QList<int>{kind, arg1, arg2};
    });
    QCOMPARE(run(args).exitCode, 0);
    QTRY_COMPARE(commands, QList<QList<int>>{sent});
}

void TestVantorClient::subscribePrintsEachPushedFrame()
{
    PushingServer pushing;
    QVERIFY(pushing.listen(QHostAddress::LocalHost));
    // Started by hand, because run would add the port of the VantorServer.
    QProcess process;
    process.start(QStringLiteral(VANTOR_CLIENT_EXE),
                  {"--port", QString::number(pushing.serverPort()), "--id", "12", "subscribe", "10",
                   "Speed", "--count", "2"});
    QVERIFY(process.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 10000);
    QCOMPARE(process.exitCode(), 0);
    // The request is compared byte for byte: code 213, the client id from --id, and rate and name
    // joined by a semicolon.
    QCOMPARE(pushing.request, ProtocolMessage(213, 12, QStringLiteral("10;Speed")).bytes);
    // The count applies to pushed frames and not to the first reply, so --count 2 gives three
    // lines. The 202 answer between the frames is left out.
    QCOMPARE(QString::fromUtf8(plainLines(process.readAllStandardOutput())),
             QStringLiteral("{\"subscribed\":[\"Speed\"],\"unknown\":[],\"hz\":10}\n"
                            "{\"tick\":1,\"values\":{\"Speed\":1.5},\"update\":3}\n"
                            "{\"tick\":2,\"values\":{\"Speed\":2.5},\"update\":3}\n"));
}

void TestVantorClient::unreachableServer()
{
    quint16 freePort = 0;
    {
        // Listening briefly finds a port that is free, and the end of the block closes it again,
        // so the client's connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    QProcess process;
    process.start(QStringLiteral(VANTOR_CLIENT_EXE),
                  {"--port", QString::number(freePort), "server-name"});
    // A blocking wait works here, since no server in this process takes part.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QCOMPARE(QString::fromUtf8(plainLines(process.readAllStandardError())),
             QStringLiteral("vantor-client: cannot reach the server at 127.0.0.1:%1: Connection "
                            "refused\n")
                 .arg(freePort));
}

void TestVantorClient::serverThatDoesNotAnswer()
{
    SilentServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QProcess process;
    // The short timeout keeps the test quick; the 10 seconds below only bound a client that hangs.
    process.start(QStringLiteral(VANTOR_CLIENT_EXE),
                  {"--port", QString::number(silent.serverPort()), "--timeout", "400", "session"});
    QVERIFY(process.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 10000);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(plainLines(process.readAllStandardError())),
             QStringLiteral("vantor-client: no answer from the server at 127.0.0.1:%1 within 400 "
                            "ms\n")
                 .arg(silent.serverPort()));
}

void TestVantorClient::droppedCodeTimesOut()
{
    // The client expects a reply to 204, but the server sends none. It accepts the connection all
    // the same, so the error is a timeout and not a refused connection.
    const Run result = run({"--timeout", "400", "204"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("no answer"), qPrintable(result.err));
}

void TestVantorClient::usageError()
{
    const Run result = run({"macro"});
    // A code of its own lets scripts tell a wrong command line from a failed connection. The error
    // comes first, then the usage text, both on standard error.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.err.startsWith("vantor-client: macro needs its argument N\n"));
    QVERIFY(result.err.contains("Usage: vantor-client"));
}

void TestVantorClient::watchRepeats()
{
    // With --watch the client runs until it is killed, and run would then return no output, so the
    // process is driven here.
    QProcess process;
    process.start(QStringLiteral(VANTOR_CLIENT_EXE),
                  {"--port", QString::number(server->serverPort()), "--watch", "20", "202"});
    QVERIFY(process.waitForStarted(5000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Line ends are converted over all the output so far, not per read, because a read may end
    // between "\r" and "\n".
    while (plainLines(out).count("vantor\n") < 3 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        out += process.readAllStandardOutput();
    }
    process.kill();
    process.waitForFinished(2000);
    out = plainLines(out);
    // More than three answers may have come in before the kill, so only the lower bound is fixed.
    QVERIFY2(out.count("vantor\n") >= 3, out.constData());
    QVERIFY(out.startsWith("vantor\nvantor\nvantor\n"));
    // One connection for all the requests.
    QCOMPARE(log.filter("(Server) - Connecting...").size(), 1);
}

VANTOR_TEST_GUILESS_MAIN(TestVantorClient)
#include "tst_vantorclient.moc"
