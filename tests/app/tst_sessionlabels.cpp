// The texts the monitor shows for the session's time and laps.

#include "tests/support/IsolatedTestMain.h"
#include "app/SessionLabels.h"

#include <limits>

// Pins the exact text of the time and laps labels by feeding rows of numbers to two free functions
// and comparing whole strings. Each _data slot supplies the rows for the slot it is named after.
// The same label rows also stand in tst_sessioninfotext.cpp, so a deliberate change of format has
// to be made in both places.
class TestSessionLabels : public QObject
{
    Q_OBJECT

private slots:
    void sessionTimeLabel_data()
    {
        QTest::addColumn<double>("sessionTime");
        QTest::addColumn<double>("sessionLength");
        QTest::addColumn<QString>("text");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();

        QTest::newRow("nothing read yet") << -1.0 << -1.0 << "/";
        // 754.5 s is 12 minutes and 34.5 s; the elapsed side shows seconds, the length side only
        // hours and minutes.
        QTest::newRow("754.5 s of an hour") << 754.5 << 3600.0 << "00:12:34/01:00";
        QTest::newRow("unlimited length") << 754.5 << -1.0 << "00:12:34/";
        QTest::newRow("zero") << 0.0 << 0.0 << "00:00:00/00:00";
        QTest::newRow("truncated, not rounded") << 59.9999 << 3599.9 << "00:00:59/00:59";
        QTest::newRow("last millisecond of a day") << 86399.9999 << 86399.999 << "23:59:59/23:59";
        QTest::newRow("a whole day is too long") << 86400.0 << 86400.0 << "/";
        // 604800 s is seven days, past the limit of one day, so the length is left out while the
        // elapsed side still shows: each side is judged by itself.
        QTest::newRow("the simulator's unlimited time") << 1.0 << 604800.0 << "00:00:01/";
        QTest::newRow("just below zero") << -0.0005 << -0.001 << "00:00:00/";
        QTest::newRow("not finite") << nan << inf << "/";
        // Converting a double this large to an integer is undefined in C++, so the range has to be
        // checked before any conversion.
        QTest::newRow("far beyond an int") << 1e300 << -1e300 << "/";
    }

    void sessionTimeLabel()
    {
        QFETCH(double, sessionTime);
        QFETCH(double, sessionLength);
        QFETCH(QString, text);
        QCOMPARE(sessionTimeLabelText(sessionTime, sessionLength), text);
    }

    void lapsLabel_data()
    {
        QTest::addColumn<int>("raceLaps");
        QTest::addColumn<int>("sessionLaps");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing read yet") << 0 << -1 << "0/-1";
        // Only exactly 32767 becomes the word; 32766 below is printed as a number.
        QTest::newRow("unlimited") << 3 << 32767 << "3/unlimited";
        QTest::newRow("limited") << 3 << 12 << "3/12";
        QTest::newRow("one below unlimited") << 7 << 32766 << "7/32766";
        QTest::newRow("negative laps") << -1 << 0 << "-1/0";
    }

    void lapsLabel()
    {
        QFETCH(int, raceLaps);
        QFETCH(int, sessionLaps);
        QFETCH(QString, text);
        QCOMPARE(lapsLabelText(raceLaps, sessionLaps), text);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestSessionLabels)
#include "tst_sessionlabels.moc"
