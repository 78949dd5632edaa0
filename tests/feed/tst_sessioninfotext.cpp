// The session-info values as the monitor reads them: the session's laps and
// time.

#include "tests/support/IsolatedTestMain.h"
#include "feed/SessionInfoText.h"

class TestSessionInfoText : public QObject
{
    Q_OBJECT

private slots:
    // Neither lap text that fails to parse nor an empty one is an error: both give 0, so a caller
    // can't tell them from a real "0".
    void sessionLaps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("laps");
        // 32767 stands for unlimited laps, and the word must match exactly: the rows below with a
        // capital U or a trailing blank fall through to the number parse and give 0.
        QTest::newRow("unlimited") << "unlimited" << 32767;
        QTest::newRow("number") << "12" << 12;
        QTest::newRow("no number") << "many" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("unlimited is case-sensitive") << "Unlimited" << 0;
        QTest::newRow("unlimited with a blank after it") << "unlimited " << 0;
    }

    void sessionLaps()
    {
        QFETCH(QString, text);
        QFETCH(int, laps);
        QCOMPARE(sessionLapsFromText(text), laps);
    }

    void sessionTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");
        QTest::newRow("seconds with unit") << "600.0000 sec" << 600.0;
        // Unlimited time is -1, so that it stays distinct from the 0 that unreadable text gives.
        QTest::newRow("unlimited") << "unlimited" << -1.0;
        QTest::newRow("without unit") << "90.5" << 90.5;
        QTest::newRow("unit without blank") << "45sec" << 45.0;
        // Only a lower-case "sec" is taken off. Here " SEC" stays in the text, the whole of it
        // fails to parse, and the result is 0 rather than 600.
        QTest::newRow("upper-case unit stays and spoils the number") << "600.0 SEC" << 0.0;
        QTest::newRow("no number") << "soon" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
    }

    void sessionTime()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        QCOMPARE(sessionTimeFromText(text), seconds);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestSessionInfoText)
#include "tst_sessioninfotext.moc"
