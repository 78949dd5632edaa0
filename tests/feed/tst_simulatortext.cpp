// The decoding of the texts the simulator and Windows editors write.

#include "feed/SimulatorText.h"
#include "tests/support/IsolatedTestMain.h"

class TestSimulatorText : public QObject
{
    Q_OBJECT

private slots:
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QByteArray("spielberg gp") << "spielberg gp";
        // The byte E9 announces a longer UTF-8 sequence, but a plain "r" follows. The text is
        // therefore not UTF-8 and is read as Windows-1252.
        QTest::newRow("Windows-1252 e acute")
            << QByteArray("P\xe9rez") << QString::fromUtf8("P\xc3\xa9rez");
        QTest::newRow("valid UTF-8 kept")
            << QByteArray("P\xc3\xa9rez") << QString::fromUtf8("P\xc3\xa9rez");
        // In Latin-1 the bytes 80 and 9E are control characters; only Windows-1252 makes them the
        // euro sign and a z with caron.
        QTest::newRow("Windows-1252 beyond Latin-1")
            << QByteArray("\x80 and \x9e") << QString::fromUtf8("\xe2\x82\xac and \xc5\xbe");
        // The literal is split after \x93 because the B of Box would otherwise be read as another
        // hex digit.
        QTest::newRow("Windows-1252 quotes and dash")
            << QByteArray("\x93" "Box\x94 \x96 it\x92s")
            << QStringLiteral("\u201cBox\u201d \u2013 it\u2019s");
        // One incomplete sequence sends the text to Windows-1252, where C3 is an A with tilde.
        QTest::newRow("UTF-8 sequence cut off at the end")
            << QByteArray("Jos\xc3") << QString::fromUtf8("Jos\xc3\x83");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeSimulatorText(bytes), text);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestSimulatorText)
#include "tst_simulatortext.moc"
