// The monitor's pure pieces: the session labels' texts, the session-info
// values' decoding and parsing, and the 8-bit rule of the sampler.

#include "tests/support/IsolatedTestMain.h"
#include "app/SessionInfoText.h"
#include "app/SessionLabels.h"
#include "app/TelemetrySample.h"

#include <limits>

// Table-driven checks of free functions that need neither a window nor a running simulator. Qt
// Test runs each slot once per row of its partner with the _data suffix, and QFETCH takes the
// row's values out by column name and type. The two halves meet in their sentinels: the parsers
// are expected to turn "unlimited" into 32767 laps or -1.0 seconds, and the label rows expect
// "unlimited" and an empty length for those same values. A changed sentinel therefore has to
// change in both groups of rows.
class TestSessionTexts : public QObject
{
    Q_OBJECT

private slots:
    void sessionTimeLabel_data()
    {
        // Row values must have exactly their column's type: -1 instead of -1.0 would not be
        // accepted for a double column.
        QTest::addColumn<double>("sessionTime");
        QTest::addColumn<double>("sessionLength");
        QTest::addColumn<QString>("text");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();

        QTest::newRow("nothing read yet") << -1.0 << -1.0 << "/";
        QTest::newRow("754.5 s of an hour") << 754.5 << 3600.0 << "00:12:34/01:00";
        QTest::newRow("unlimited length") << 754.5 << -1.0 << "00:12:34/";
        QTest::newRow("zero") << 0.0 << 0.0 << "00:00:00/00:00";
        // Rounding 59.9999 up to 60 would give 00:01:00, and 3599.9 would become a full hour,
        // 01:00.
        QTest::newRow("truncated, not rounded") << 59.9999 << 3599.9 << "00:00:59/00:59";
        QTest::newRow("last millisecond of a day") << 86399.9999 << 86399.999 << "23:59:59/23:59";
        QTest::newRow("a whole day is too long") << 86400.0 << 86400.0 << "/";
        QTest::newRow("the simulator's unlimited time") << 1.0 << 604800.0 << "00:00:01/";
        // The cut-off is one millisecond: -0.0005 s is -0.5 ms, which truncates to 0 and still
        // shows, while -0.001 s is a whole -1 ms and leaves its side empty.
        QTest::newRow("just below zero") << -0.0005 << -0.001 << "00:00:00/";
        QTest::newRow("not finite") << nan << inf << "/";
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

    void sessionLaps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("laps");
        QTest::newRow("unlimited") << "unlimited" << 32767;
        QTest::newRow("number") << "12" << 12;
        // Text that is not a number must end as 0, which stays distinct from the -1 that the label
        // rows use for nothing read yet.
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
        QTest::newRow("unlimited") << "unlimited" << -1.0;
        QTest::newRow("without unit") << "90.5" << 90.5;
        QTest::newRow("unit without blank") << "45sec" << 45.0;
        // Only the lower-case unit is taken off; with "SEC" left in place the whole text fails as
        // a number, so the result is 0.0 and not 600.0.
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

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QByteArray("spielberg gp") << "spielberg gp";
        // A lone 0xE9 followed by "r" is not valid UTF-8, so the bytes have to be read as
        // Windows-1252. In these literals a hex escape runs on through every hex digit after it;
        // it ends here only because "r" is not one.
        QTest::newRow("Windows-1252 e acute")
            << QByteArray("P\xe9rez") << QString::fromUtf8("P\xc3\xa9rez");
        QTest::newRow("valid UTF-8 kept")
            << QByteArray("P\xc3\xa9rez") << QString::fromUtf8("P\xc3\xa9rez");
        // Bytes 0x80 and 0x9E are the euro sign and a z with caron in Windows-1252 but control
        // characters in Latin-1, so a Latin-1 fallback would fail here.
        QTest::newRow("Windows-1252 beyond Latin-1")
            << QByteArray("\x80 and \x9e") << QString::fromUtf8("\xe2\x82\xac and \xc5\xbe");
        QTest::newRow("UTF-8 sequence cut off at the end")
            << QByteArray("Jos\xc3") << QString::fromUtf8("Jos\xc3\x83");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeSessionValue(bytes), text);
    }

    void lowByte_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        // 255 is 0xFF, which is -1 as a signed byte; 257 is 0x101, whose low byte is 1.
        QTest::newRow("255") << 255 << -1;
        QTest::newRow("257") << 257 << 1;
        QTest::newRow("127") << 127 << 127;
        QTest::newRow("128") << 128 << -128;
        QTest::newRow("-1") << -1 << -1;
        QTest::newRow("most negative") << std::numeric_limits<int>::min() << 0;
    }

    void lowByte()
    {
        QFETCH(int, value);
        QFETCH(int, stored);
        // The :: is needed because this slot hides the free function of the same name. The cast to
        // int gives QCOMPARE two operands of one type.
        QCOMPARE(int(::lowByte(value)), stored);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestSessionTexts)
#include "tst_sessioninfotext.moc"
