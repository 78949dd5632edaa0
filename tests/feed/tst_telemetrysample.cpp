// The sampler's 8-bit rule: the values the simulator keeps in one byte.

#include "tests/support/IsolatedTestMain.h"
#include "feed/TelemetrySample.h"

#include <limits>

class TestTelemetrySample : public QObject
{
    Q_OBJECT

private slots:
    void lowByte_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        // 255 is 0xFF, which reads as -1 in a signed byte. Likewise 257 (0x101) keeps 0x01, and
        // 128 (0x80) becomes -128.
        QTest::newRow("255") << 255 << -1;
        QTest::newRow("257") << 257 << 1;
        QTest::newRow("127") << 127 << 127;
        QTest::newRow("128") << 128 << -128;
        QTest::newRow("-1") << -1 << -1;
        // Only the top bit of 0x80000000 is set, so its low byte is 0.
        QTest::newRow("most negative") << std::numeric_limits<int>::min() << 0;
    }

    void lowByte()
    {
        QFETCH(int, value);
        QFETCH(int, stored);
        // The leading :: is needed because this slot has the same name and hides the function
        // under test.
        QCOMPARE(int(::lowByte(value)), stored);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestTelemetrySample)
#include "tst_telemetrysample.moc"
