// The server's developer trace goes to the "vantor.server" category: silent
// under the default rules, emitted when QT_LOGGING_RULES switches it on. The
// test is registered twice, once with each environment, and reads which one
// it runs in. The window's log lines come either way.

#include "app/AppSettings.h"
#include "server/VantorServer.h"
#include "tests/support/ServerSources.h"
#include "tests/server/ServerTestClient.h"
#include "tests/support/IsolatedTestMain.h"
#include "tests/support/MessageCapture.h"

using testsupport::MessageCapture;

class TestServerTraces : public QObject
{
    Q_OBJECT

private slots:
    void tracesFollowTheLoggingRules_data();
    void tracesFollowTheLoggingRules();
};

void TestServerTraces::tracesFollowTheLoggingRules_data()
{
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("windowLog");

    // From the GUI thread and from a connection thread.
    QTest::newRow("listening") << QStringLiteral("Listening to port")
                               << QStringLiteral("(Server) - Listening to port");
    QTest::newRow("thread started")
        << QStringLiteral(" Thread started") << QStringLiteral("(Server) - Connecting...");
    QTest::newRow("data in") << QStringLiteral("Data in: ")
                             << QStringLiteral("(Server) - Get Server name: Vantor");
}

void TestServerTraces::tracesFollowTheLoggingRules()
{
    QFETCH(QString, trace);
    QFETCH(QString, windowLog);
    const bool switchedOn = qgetenv("QT_LOGGING_RULES").contains("vantor.server.debug=true");

    QTemporaryDir dir;
    QObject owner;
    AppSettings settings(dir.filePath("vantor.ini"), &owner);
    testsupport::StoreSources sources(settings);
    MessageCapture capture(MessageCapture::KeepRules);
    QStringList log;
    {
        VantorServer server(sources.sources(), &owner);
        connect(&server, &VantorServer::sigDebugString, this,
                [&log](const QString& text) { log << text; });
        server.setListenAddress(QHostAddress::LocalHost);
        server.start(quint16(0));
        QVERIFY(server.isListening());

        ServerTestClient client(server.serverPort());
        client.send("@000012;202;000001;;");
        QCOMPARE(client.readFrame(), QByteArray("@000018;202;000001;vantor;"));
        client.close();
        QTRY_VERIFY(!server.clientConnected());
    }

    QVERIFY2(!log.filter(windowLog).isEmpty(), qPrintable(log.join('\n')));
    const QStringList traces = capture.inCategory(QStringLiteral("vantor.server"));
    QCOMPARE(!traces.filter(trace).isEmpty(), switchedOn);
    if (!switchedOn)
        QVERIFY2(traces.isEmpty(), qPrintable(traces.join('\n')));
}

VANTOR_TEST_GUILESS_MAIN(TestServerTraces)
#include "tst_servertraces.moc"
