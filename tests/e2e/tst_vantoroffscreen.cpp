// The built vantor on the offscreen platform with no simulator, its server
// started by itself, answering the built vantor-client.

#include "tests/e2e/ProgramHarness.h"
#include "tests/support/Fixtures.h"
#include "tests/support/IsolatedTestMain.h"

using e2e::Child;
using e2e::ClientRun;
using e2e::runClient;

// One vantor serves all tests, which only send it requests and do not depend on each other's
// order.
class TestVantorOffscreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<e2e::UserFolders> folders;
    std::unique_ptr<Child> vantor;
    quint16 port = 0;

private slots:
    void initTestCase()
    {
        folders = std::make_unique<e2e::UserFolders>();
        QVERIFY(folders->isValid());
        port = e2e::freePort();
        QVERIFY(port);
        // The recorded app.ini, so that the start shows no message box.
        QVERIFY(folders->writeSettings(port, testsupport::fixturesFolder()));
        QProcessEnvironment env = folders->environment();
        // Lets the program start without a display; the rest of the environment keeps it inside
        // the test's own folders.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        vantor = std::make_unique<Child>(QStringLiteral(VANTOR_EXE), QStringList(), env);
        // Catches a program that did not start at once, instead of after the ten seconds of the
        // wait below.
        QVERIFY(vantor->isRunning());
        QVERIFY2(e2e::waitForListening(port), vantor->errors().constData());
    }

    void cleanupTestCase() { vantor.reset(); }

    // The macro and key rows show that both are acknowledged even with no simulator to receive
    // them.
    void answers_data()
    {
        QTest::addColumn<QStringList>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("server name") << QStringList{"server-name"} << QByteArray("vantor");
        QTest::newRow("macro") << QStringList{"macro", "3"} << QByteArray("Button ok");
        QTest::newRow("key") << QStringList{"key", "13"} << QByteArray("KEY OK");
    }

    void answers()
    {
        QFETCH(QStringList, request);
        QFETCH(QByteArray, reply);
        const ClientRun run = runClient(port, request);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, reply);
    }

    void clientIdIsANumber()
    {
        const ClientRun run = runClient(port, {"client-id"});
        QCOMPARE(run.exitCode, 0);
        bool number = false;
        // The left side runs first and sets number, so the flag is valid when it is read. Text
        // that is no number gives 0 and fails.
        QVERIFY(run.out.toInt(&number) > 0 && number);
    }

    void autoChatTextsFromTheDocumentsFolder()
    {
        const ClientRun run = runClient(port, {"autochat"});
        QCOMPARE(run.exitCode, 0);
        const QList<QByteArray> texts = run.out.split('|');
        QCOMPARE(texts.size(), 15);
        // These texts come from the recorded app.ini in the fixtures folder, which the settings
        // name as the documents folder. They are looked up by content, so their place does not
        // matter.
        QVERIFY2(texts.contains("Pitting In$"), run.out.constData());
        QVERIFY2(texts.contains("Shut up, crazy fool!$"), run.out.constData());
    }

    // No simulator: both replies carry the record's initial values.
    void valuesBeforeAnySimulator()
    {
        const QJsonObject telemetry = runClient(port, {"telemetry"}).json();
        // A failed request would give an empty object, whose numbers read as 0. The fuel of 0
        // below could not tell that apart, but the -1 values do.
        QCOMPARE(telemetry.value("SessionNum").toInt(), -1);
        QCOMPARE(telemetry.value("SessionTimeSinceStarted").toDouble(), -1.0);
        QCOMPARE(telemetry.value("FuelLevel").toDouble(), 0.0);
        const QJsonObject session = runClient(port, {"session"}).json();
        QCOMPARE(session.value("WI.Trackname").toString(), QStringLiteral("n/a"));
        QCOMPARE(session.value("SI.SessionType").toString(), QStringLiteral("n/a"));
        QCOMPARE(session.value("SI.SessionLaps").toInt(), -1);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestVantorOffscreen)
#include "tst_vantoroffscreen.moc"
