#include "app/AppSettings.h"
#include "server/VantorServer.h"
#include "tests/server/ServerTestClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/IsolatedTestMain.h"
#include "tests/support/ServerSources.h"

#include <QDir>

#include <memory>

// What a peer that opens many connections runs into: the limits in all and
// per address, and a process that runs out of descriptors.

namespace {
const QByteArray NameRequest = "@000012;202;000001;;";
const QByteArray NameReply = "@000018;202;000001;vantor;";

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

bool served(ServerTestClient& client)
{
    client.send(NameRequest);
    return client.readFrame(5000) == NameReply;
}
} // namespace

class TestServerLimits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectionCostsItsSocketAndOneWaiter();
    void connectionsOverTheLimitsAreClosedAtOnce();
    void runningOutOfDescriptorsPausesAccepting();
    void inputCommandsDoNotWaitForTheLog();

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QObject> owner; // parent of the settings file object
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<testsupport::StoreSources> sources;
    std::unique_ptr<VantorServer> server;
    QStringList log;
};

void TestServerLimits::init()
{
    dir = std::make_unique<QTemporaryDir>();
    owner = std::make_unique<QObject>();
    settings = std::make_unique<AppSettings>(dir->filePath("vantor.ini"), owner.get());
    sources = std::make_unique<testsupport::StoreSources>(*settings);
    server = std::make_unique<VantorServer>(sources->sources(), nullptr);
    server->setListenAddress(QHostAddress::Any);
    log.clear();
    connect(server.get(), &VantorServer::sigDebugString, this,
            [this](const QString& text) { log << text; });
}

void TestServerLimits::cleanup()
{
    server.reset();
    sources.reset();
    settings.reset();
    owner.reset();
    dir.reset();
}

void TestServerLimits::connectionCostsItsSocketAndOneWaiter()
{
    server->start(quint16(0));
    QVERIFY(server->isListening());
    const int before = openDescriptors();
    constexpr int Connections = 12;
    std::vector<std::unique_ptr<ServerTestClient>> clients;
    for (int i = 0; i < Connections; ++i) {
        clients.push_back(std::make_unique<ServerTestClient>(server->serverPort()));
        QVERIFY(served(*clients.back()));
    }
    // Each: the test's own socket, the accepted one and the waiter's
    // eventfd. A thread with an event dispatcher of its own would add its
    // wake-up descriptors.
    QCOMPARE(openDescriptors() - before, 3 * Connections);
}

void TestServerLimits::connectionsOverTheLimitsAreClosedAtOnce()
{
    server->setConnectionLimits(ConnectionLimits{3, 2});
    server->start(quint16(0));
    const quint16 port = server->serverPort();
    const QHostAddress first(QStringLiteral("127.0.0.1"));
    const QHostAddress second(QStringLiteral("127.0.0.2"));
    const QHostAddress third(QStringLiteral("127.0.0.3"));

    ServerTestClient a(port, first), b(port, first);
    QVERIFY(served(a));
    QVERIFY(served(b));
    ServerTestClient overAddress(port, first);
    QVERIFY(overAddress.waitForClosed());
    QTRY_VERIFY(log.contains(QStringLiteral(
        "(Server) - Connection from 127.0.0.1 refused: 2 connections from that address at once")));

    auto c = std::make_unique<ServerTestClient>(port, second);
    QVERIFY(served(*c));
    ServerTestClient overTotal(port, third);
    QVERIFY(overTotal.waitForClosed());
    QTRY_VERIFY(log.contains(
        QStringLiteral("(Server) - Connection from 127.0.0.3 refused: 3 connections at once")));

    // A connection that ends makes room again, and the ones kept were
    // served all along.
    c->close();
    QTRY_COMPARE(log.filter(QStringLiteral("(Server) - Client disconnected ID:")).size(), 1);
    ServerTestClient later(port, third);
    QVERIFY(served(later));
    QVERIFY(served(a));
}

void TestServerLimits::runningOutOfDescriptorsPausesAccepting()
{
#if defined(__SANITIZE_ADDRESS__)
    // UndefinedBehaviorSanitizer's type check of a member call opens a pipe
    // to test the memory it reads; with no descriptor left it reports every
    // object as invalid, so the shortage cannot be run under the sanitizers.
    QSKIP("the sanitizers need descriptors of their own for their checks");
#endif
    ChildProcess child;
    std::string error;
    QVERIFY2(child.startCapturing({VANTOR_FDLIMITED_SERVER, "48"}, &error), error.c_str());
    QVERIFY(child.waitForLine("port ", std::chrono::seconds(10)));
    const auto portAt = child.out.find("port ");
    const quint16 port = static_cast<quint16>(std::stoi(child.out.substr(portAt + 5)));

    // Far more connections than 48 descriptors can serve.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < 60; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(crowd.back()->waitForConnected(5000));
    }
    QVERIFY2(child.waitForLine("log: (Server) - Not accepting connections for a moment",
                               std::chrono::seconds(10)),
             (child.out.substr(child.out.size() > 3000 ? child.out.size() - 3000 : 0) + child.err).c_str());
    QTest::qWait(1000);
    QVERIFY2(child.running(), child.endDescription().c_str());

    crowd.clear();
    // Accepting again: a new client is served once the crowd has gone (the
    // crowd's last connections, waiting in the backlog, may still count
    // for a moment against the limit per address, so it tries again).
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (reply != NameReply && clock.elapsed() < 15000) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5000));
        client.write(NameRequest);
        reply.clear();
        while (reply.size() < NameReply.size() && client.state() == QAbstractSocket::ConnectedState &&
               client.waitForReadyRead(1000))
            reply += client.readAll();
    }
    QCOMPARE(reply, NameReply);
    QVERIFY2(child.running(), child.endDescription().c_str());

    child.terminate(5000);
    // Said once for the whole shortage, not once per try.
    std::size_t said = 0;
    for (std::size_t at = child.out.find("Not accepting"); at != std::string::npos;
         at = child.out.find("Not accepting", at + 1))
        ++said;
    QCOMPARE(said, std::size_t(1));
}

void TestServerLimits::inputCommandsDoNotWaitForTheLog()
{
    server->start(quint16(0));
    QList<int> macros;
    int linesAtMacro = -1;
    connect(server.get(), &VantorServer::sigButtonChatClicked, this, [&](int id) {
        macros << id;
        linesAtMacro = log.size();
    });
    // 20,000 requests that each make a log line (alternating, so none merge),
    // then a chat macro.
    QByteArray burst;
    for (int i = 0; i < 10000; ++i)
        burst += NameRequest + QByteArray("@000012;203;000001;;");
    burst += "@000013;206;000001;3;";
    ServerTestClient client(server->serverPort());
    client.send(burst);
    QTRY_VERIFY_WITH_TIMEOUT(!macros.isEmpty(), 20000);
    // The macro came while most of the lines were still to be shown (the
    // log hands on a bounded number a second).
    QVERIFY2(linesAtMacro < 5000, qPrintable(QString::number(linesAtMacro)));
}

VANTOR_TEST_GUILESS_MAIN(TestServerLimits)
#include "tst_serverlimits.moc"
