// The port text of the window's field and the server's start: a whole
// number from 1 to 65535 and nothing else.

#include "tests/support/IsolatedTestMain.h"
#include "server/PortText.h"

class TestPortText : public QObject
{
    Q_OBJECT

private slots:
    // Refused rows carry port 0 as a filler, which portFromText() does not compare.
    void portFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("port");
        QTest::newRow("default") << "47812" << true << 47812;
        QTest::newRow("lowest") << "1" << true << 1;
        QTest::newRow("highest") << "65535" << true << 65535;
        // Leading zeros do not switch to octal: "0080" is 80.
        QTest::newRow("leading zeros") << "0080" << true << 80;
        QTest::newRow("zero") << "0" << false << 0;
        // Cut to 16 bits, 70000 would become 4464, a valid port, so the range must be checked
        // before narrowing.
        QTest::newRow("above 65535") << "70000" << false << 0;
        // This is 2 to the power of 32, which would wrap to 0 in 32 bits.
        QTest::newRow("far above") << "4294967296" << false << 0;
        QTest::newRow("negative") << "-5" << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("digits and letters") << "47812a" << false << 0;
        QTest::newRow("fraction") << "12.5" << false << 0;
        QTest::newRow("hexadecimal") << "0x50" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }

    void portFromText()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, port);
        // The leading :: is needed, since inside the class the name means this test slot.
        const std::optional<quint16> parsed = ::portFromText(text);
        QCOMPARE(parsed.has_value(), accepted);
        if (accepted)
            QCOMPARE(int(*parsed), port);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestPortText)
#include "tst_porttext.moc"
