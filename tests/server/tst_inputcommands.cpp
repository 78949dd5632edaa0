// The requests that send input to the simulator through a real server on
// loopback: the pit and raw broadcast commands, and who may send any input
// (206, 209, 215, 216) as the input setting says, while status requests are
// always answered.

#include "app/AppSettings.h"
#include "server/ProtocolMessage.h"
#include "server/VantorServer.h"
#include "tests/support/ServerSources.h"
#include "tests/server/ServerTestClient.h"
#include "tests/support/IsolatedTestMain.h"

namespace {
QByteArray frame(int command, int clientId, const QString& payload)
{
    return ProtocolMessage(command, clientId, payload).bytes;
}

// Two loopback addresses let one machine act as two different senders, which the input rule can
// tell apart.
const QHostAddress FromFirst(QStringLiteral("127.0.0.1"));
const QHostAddress FromSecond(QStringLiteral("127.0.0.2"));

// The reply is the one expected when input is allowed; a refused request gets "NOT ALLOWED" under
// the same command and client id.
struct InputRequest
{
    int command;
    const char* payload;
    const char* reply;
};

// One request of each code that sends input, with its usual reply.
const InputRequest InputRequests[] = {
    {206, "3", "Button ok"},
    {209, "13", "KEY OK"},
    {215, "fuel 20", "PIT OK"},
    {216, "10;1;0", "BROADCAST OK"},
};

// Status requests: answered whatever the setting says.
const int StatusCodes[] = {202, 203, 205, 207, 208};
} // namespace

class TestInputCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around every data row as well as every plain test, so each
    // row has fresh settings, counters and server.
    void init();
    void cleanup();

    void simulatorCommands_data();
    void simulatorCommands();
    void permission_data();
    void permission();
    void refusalIsLoggedOncePerConnection();
    void changedSettingAppliesToTheNextRequest();
    void brokenSettingIsReportedOnce();

private:
    bool startServer();
    int inputSignals() const;
    QStringList logged(const QString& text) const;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QObject> owner; // parent of the settings file object
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<testsupport::StoreSources> sources;
    // Has owner as its parent but is deleted by cleanup(), before the sources it was made from.
    VantorServer* server = nullptr;
    quint16 port = 0;
    QStringList log;
    QList<QList<int>> commands; // kind, arg1, arg2 of every command signal
    int macros = 0;
    int keys = 0;
};

void TestInputCommands::init()
{
    dir = std::make_unique<QTemporaryDir>();
    owner = std::make_unique<QObject>();
    settings = std::make_unique<AppSettings>(dir->filePath("vantor.ini"), owner.get());
    settings->setIracingDocument(dir->filePath("documents")); // no app.ini there
    sources = std::make_unique<testsupport::StoreSources>(*settings);
    log.clear();
    commands.clear();
    macros = keys = 0;
}

void TestInputCommands::cleanup()
{
    // The order matters: the server goes before its sources, the sources before the settings they
    // were built on, and the directory last because the settings file lies in it. Deleting the
    // server also takes it off its parent's list, so owner does not delete it again. When a test
    // ended before startServer(), the pointer is null and the delete does nothing.
    delete server;
    server = nullptr;
    sources.reset();
    settings.reset();
    owner.reset();
    dir.reset();
}

// Made by each test after it has stored its setting, as the window does.
bool TestInputCommands::startServer()
{
    server = new VantorServer(sources->sources(), owner.get());
    server->setListenAddress(QHostAddress::LocalHost);
    // Connected before start(), so that messages from starting up are logged too. With this as the
    // context object the lambdas run in the test's thread; a signal emitted in another thread
    // waits for the event loop, which is why the tests turn it before they look at the counters.
    connect(server, &VantorServer::sigDebugString, this, [this](const QString& text, int level) {
        log << QStringLiteral("%1 %2").arg(level).arg(text);
    });
    connect(server, &VantorServer::sigSimulatorCommand, this,
            [this](int kind, int arg1, int arg2) { commands << QList<int>{kind, arg1, arg2}; });
    connect(server, &VantorServer::sigButtonChatClicked, this, [this](int) { ++macros; });
    connect(server, &VantorServer::sigKeyboardKey, this, [this](int) { ++keys; });
    // Port 0 lets the system choose a free port, which is read back on the next line for the
    // clients.
    server->start(quint16(0));
    port = server->serverPort();
    return server->isListening();
}

int TestInputCommands::inputSignals() const
{
    return commands.size() + macros + keys;
}

QStringList TestInputCommands::logged(const QString& text) const
{
    QStringList found;
    for (const QString& line : log)
        if (line.contains(text))
            found << line;
    return found;
}

Q_DECLARE_METATYPE(QList<int>)

// The wiring of the commands over TCP: the text parsed, the reply's text,
// the broadcast sent. The parsers' own rules are tested in tests/siminput.
void TestInputCommands::simulatorCommands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QList<int>>("sent"); // kind, arg1, arg2; empty: nothing sent

    // The number behind the name comes out as arg2; the reply does not repeat it.
    QTest::newRow("pit fuel") << 215 << "fuel 20" << "PIT OK" << QList<int>{9, 2, 20};
    QTest::newRow("pit unknown name")
        << 215 << "nitro" << "ERROR: unknown pit command \"nitro\"" << QList<int>{};
    // Both values must arrive as written: 65535 must not turn into -1, nor -1 into 65535.
    QTest::newRow("broadcast negative arg2")
        << 216 << "12;65535;-1" << "BROADCAST OK" << QList<int>{12, 65535, -1};
    // 14 is the first kind above the accepted range; the error goes back to the client and no
    // signal is sent.
    QTest::newRow("broadcast kind 14")
        << 216 << "14;0;0" << "ERROR: KIND needs a whole number from 0 to 13, not \"14\""
        << QList<int>{};
}

void TestInputCommands::simulatorCommands()
{
    QFETCH(int, command);
    QFETCH(QString, payload);
    QFETCH(QString, reply);
    QFETCH(QList<int>, sent);
    QVERIFY(startServer());

    ServerTestClient client(port);
    client.send(frame(command, 77, payload));
    // The reply carries the client id 77 of the request, also when the payload is an error text.
    QCOMPARE(client.readFrame(), frame(command, 77, reply));
    // A status request after it: its answer comes after any signal of the command.
    client.send(frame(202, 1, QString()));
    QCOMPARE(client.readFrame(), frame(202, 1, "vantor"));
    turnEventLoop(20);
    // The whole list is compared, so a second signal for one request fails as well. An empty sent
    // has to become an empty list, not a list that holds one empty entry.
    QCOMPARE(commands, sent.isEmpty() ? QList<QList<int>>{} : QList<QList<int>>{sent});
}

// The wiring of the input rule over TCP: each connection's own address is
// what the rule sees. The rule's cases are tested in tst_inputpolicy.
void TestInputCommands::permission_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("firstAllowed");  // from 127.0.0.1
    QTest::addColumn<bool>("secondAllowed"); // from 127.0.0.2

    QTest::newRow("any") << "any" << true << true;
    // "none" shuts out this PC's own address too.
    QTest::newRow("none") << "none" << false << false;
    QTest::newRow("one address") << "127.0.0.2" << false << true;
}

void TestInputCommands::permission()
{
    QFETCH(QString, setting);
    QFETCH(bool, firstAllowed);
    QFETCH(bool, secondAllowed);
    // Stored before the server starts, so the rule holds from the first connection.
    settings->setInputFrom(setting);
    QVERIFY(startServer());

    for (const bool second : {false, true}) {
        const QHostAddress from = second ? FromSecond : FromFirst;
        const bool allowed = second ? secondAllowed : firstAllowed;
        const QString where = from.toString();
        ServerTestClient client(port, from);
        QVERIFY2(client.isConnected(), qPrintable(client.socket.errorString()));
        // Makes sure the client really comes from the intended address; otherwise a result could
        // belong to the other sender's rule.
        QCOMPARE(client.socket.localAddress(), from);

        // The counters run on over both clients, so the difference is checked: with "any" they go
        // from 0 to 4 and then from 4 to 8.
        const int signalsBefore = inputSignals();
        for (const InputRequest& request : InputRequests) {
            client.send(frame(request.command, 42, QLatin1String(request.payload)));
            // A refused request is answered rather than dropped, and the connection stays open for
            // the next one.
            QCOMPARE(client.readFrame(),
                     frame(request.command, 42,
                           allowed ? QLatin1String(request.reply) : QLatin1String("NOT ALLOWED")));
        }
        // Asked on the same connection after the input requests, which shows that a refusal does
        // not spoil it for status. The payloads vary with the data, so the code, the id and the
        // absence of a refusal are checked.
        for (const int code : StatusCodes) {
            client.send(frame(code, 5, QString()));
            ProtocolMessage answer;
            QVERIFY2(answer.parse(client.readFrame()),
                     qPrintable(where + ": " + QString::number(code)));
            QCOMPARE(answer.command, code);
            QCOMPARE(answer.clientId, 5);
            QVERIFY(!answer.payload.contains(QLatin1String("NOT ALLOWED")));
        }
        turnEventLoop(20);
        // Each of the four input requests gives exactly one signal when allowed and none when
        // refused.
        QCOMPARE(inputSignals() - signalsBefore, allowed ? 4 : 0);
        // Four refusals on one connection leave a single line. The address in the search text
        // keeps the other client's line out of the count.
        QCOMPARE(logged(QStringLiteral("Input from %1 refused").arg(where)).size(),
                 allowed ? 0 : 1);
    }
}

void TestInputCommands::refusalIsLoggedOncePerConnection()
{
    settings->setInputFrom(QStringLiteral("none"));
    QVERIFY(startServer());

    // Two connections with three refused requests each make six refusals but two log lines: the
    // second connection from the same address is reported anew.
    for (int connection = 0; connection < 2; ++connection) {
        ServerTestClient client(port, FromSecond);
        for (int i = 0; i < 3; ++i) {
            client.send(frame(215, 1, QStringLiteral("clear")));
            QCOMPARE(client.readFrame(), frame(215, 1, "NOT ALLOWED"));
        }
    }
    turnEventLoop(20);
    QCOMPARE(logged(QStringLiteral("refused")),
             QStringList({QStringLiteral("0 (Server) - Input from 127.0.0.2 refused"),
                          QStringLiteral("0 (Server) - Input from 127.0.0.2 refused")}));
    QVERIFY(commands.isEmpty());
}

void TestInputCommands::changedSettingAppliesToTheNextRequest()
{
    QVERIFY(startServer());
    ServerTestClient client(port, FromSecond);

    client.send(frame(215, 1, QStringLiteral("clear")));
    QCOMPARE(client.readFrame(), frame(215, 1, "PIT OK"));
    settings->setInputFrom(QStringLiteral("127.0.0.1"));
    client.send(frame(215, 2, QStringLiteral("clear")));
    QCOMPARE(client.readFrame(), frame(215, 2, "NOT ALLOWED"));
    settings->setInputFrom(QStringLiteral("any"));
    client.send(frame(215, 3, QStringLiteral("clear")));
    QCOMPARE(client.readFrame(), frame(215, 3, "PIT OK"));
}

void TestInputCommands::brokenSettingIsReportedOnce()
{
    settings->setInputFrom(QStringLiteral("127.0.0.2, phone"));
    QVERIFY(startServer());

    // Unlike a refusal, which is logged per connection, the broken setting gives one line for both
    // connections.
    for (int connection = 0; connection < 2; ++connection) {
        ServerTestClient client(port);
        client.send(frame(206, 1, QStringLiteral("1")));
        QCOMPARE(client.readFrame(), frame(206, 1, "Button ok"));
    }
    turnEventLoop(20);
    QCOMPARE(logged(QStringLiteral("Input setting")),
             QStringList{QStringLiteral("0 (Server) - Input setting \"127.0.0.2, phone\" is not "
                                        "valid (\"phone\" is no address or range): input is "
                                        "taken from this PC only")});
}

VANTOR_TEST_GUILESS_MAIN(TestInputCommands)
#include "tst_inputcommands.moc"
