#include "tests/support/IsolatedTestMain.h"
#include "server/ProtocolMessage.h"

class TestProtocolMessage : public QObject
{
    Q_OBJECT

private slots:
    void build_data();
    void build();
    void parse_data();
    void parse();
    void rejectedParseLeavesFields();
    void builtFrameReadsBack_data();
    void builtFrameReadsBack();
};

void TestProtocolMessage::build_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("clientId");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QByteArray>("frame"); // empty: refused

    QTest::newRow("plain") << 202 << 5 << "abc" << QByteArray("@000015;202;000005;abc;");
    QTest::newRow("empty payload") << 202 << 5 << "" << QByteArray("@000012;202;000005;;");
    QTest::newRow("two-byte character counts its bytes")
        << 202 << 5 << QStringLiteral("\u00e9") << QByteArray("@000014;202;000005;\xc3\xa9;");
    QTest::newRow("place marker verbatim")
        << 207 << 1 << "%1 %2" << QByteArray("@000017;207;000001;%1 %2;");
    QTest::newRow("separators and marks verbatim")
        << 205 << 1 << "a;b@c|d" << QByteArray("@000019;205;000001;a;b@c|d;");
    QTest::newRow("small numbers padded") << 1 << 0 << "x" << QByteArray("@000013;001;000000;x;");
    QTest::newRow("largest fields") << 999 << 999999 << "" << QByteArray("@000012;999;999999;;");

    const QString longest(ProtocolMessage::MaxBodyLength - 12, 'x');
    QTest::newRow("largest body") << 207 << 1 << longest
                                  << QByteArray("@999999;207;000001;" + longest.toLatin1() + ";");

    QTest::newRow("negative command refused") << -1 << 5 << "abc" << QByteArray();
    QTest::newRow("command above 999 refused") << 1000 << 5 << "abc" << QByteArray();
    QTest::newRow("negative client id refused") << 202 << -5 << "abc" << QByteArray();
    QTest::newRow("client id above 999999 refused") << 202 << 1000000 << "abc" << QByteArray();
    QTest::newRow("body above 999999 bytes refused")
        << 207 << 1 << QString(ProtocolMessage::MaxBodyLength - 11, 'x') << QByteArray();
    QTest::newRow("body above the limit in UTF-8 bytes refused")
        << 207 << 1 << QString((ProtocolMessage::MaxBodyLength - 12) / 2 + 1, QChar(0xe9))
        << QByteArray();
}

void TestProtocolMessage::build()
{
    QFETCH(int, command);
    QFETCH(int, clientId);
    QFETCH(QString, payload);
    QFETCH(QByteArray, frame);

    const ProtocolMessage message(command, clientId, payload);
    QCOMPARE(message.bytes, frame);
    QCOMPARE(message.command, command);
    QCOMPARE(message.clientId, clientId);
    QCOMPARE(message.payload, payload);
}

void TestProtocolMessage::parse_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("clientId");
    QTest::addColumn<QString>("payload");

    QTest::newRow("plain") << QByteArray("@000015;202;000005;abc;") << true << 15 << 202 << 5
                           << "abc;";
    QTest::newRow("separators not looked at")
        << QByteArray("@000015x202x000005xabc;") << true << 15 << 202 << 5 << "abc;";
    QTest::newRow("exactly 19 bytes gives empty payload")
        << QByteArray("@000012;202;000005;") << true << 12 << 202 << 5 << "";
    QTest::newRow("length not compared with size")
        << QByteArray("@000099;203;000042;;") << true << 99 << 203 << 42 << ";";
    QTest::newRow("fields that are no number read as 0")
        << QByteArray("@00a015;2x2;0000y5;z;") << true << 0 << 0 << 0 << "z;";
    QTest::newRow("blanks and a plus sign before digits read as numbers")
        << QByteArray("@ 00012;+07; +0005;;") << true << 12 << 7 << 5 << ";";
    QTest::newRow("negative client id reads as such")
        << QByteArray("@000012;202;-00001;;") << true << 12 << 202 << -1 << ";";
    QTest::newRow("UTF-8 payload") << QByteArray("@000014;201;000001;\xc3\xa9;") << true << 14
                                   << 201 << 1 << QStringLiteral("\u00e9;");
    QTest::newRow("18 bytes rejected")
        << QByteArray("@000010;202;000001") << false << 0 << 0 << 0 << "";
    QTest::newRow("no @ first rejected")
        << QByteArray("#000015;202;000005;abc;") << false << 0 << 0 << 0 << "";
    QTest::newRow("empty rejected") << QByteArray() << false << 0 << 0 << 0 << "";
}

void TestProtocolMessage::parse()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, accepted);

    ProtocolMessage message;
    QCOMPARE(message.parse(frame), accepted);
    if (!accepted)
        return;
    QFETCH(int, length);
    QFETCH(int, command);
    QFETCH(int, clientId);
    QFETCH(QString, payload);
    QCOMPARE(message.length, length);
    QCOMPARE(message.command, command);
    QCOMPARE(message.clientId, clientId);
    QCOMPARE(message.payload, payload);
    QVERIFY(message.bytes.isEmpty());
}

void TestProtocolMessage::rejectedParseLeavesFields()
{
    ProtocolMessage message;
    QVERIFY(message.parse("@000015;202;000005;abc;"));
    QVERIFY(!message.parse("@000010;203;000001"));
    QCOMPARE(message.length, 15);
    QCOMPARE(message.command, 202);
    QCOMPARE(message.clientId, 5);
    QCOMPARE(message.payload, QStringLiteral("abc;"));
}

void TestProtocolMessage::builtFrameReadsBack_data()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("empty") << QString();
    QTest::newRow("json") << QStringLiteral("{\n    \"a\": 1\n}\n");
    QTest::newRow("non-ASCII") << QStringLiteral("Spa-Francorchamps \u00e9\u00e8 \u9234");
    QTest::newRow("frame inside") << QStringLiteral("@000012;202;000005;;");
}

void TestProtocolMessage::builtFrameReadsBack()
{
    QFETCH(QString, payload);
    const ProtocolMessage built(208, 123456, payload);
    ProtocolMessage read;
    QVERIFY(read.parse(built.bytes));
    QCOMPARE(read.length, built.bytes.size() - ProtocolMessage::HeaderSize);
    QCOMPARE(read.command, 208);
    QCOMPARE(read.clientId, 123456);
    QCOMPARE(read.payload, payload + ';');
}

VANTOR_TEST_GUILESS_MAIN(TestProtocolMessage)
#include "tst_protocolmessage.moc"
