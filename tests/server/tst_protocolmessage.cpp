/*
 * Checks building and reading of protocol frames: a row's fields are turned into bytes or its
 * bytes into fields, and the result is compared with frames written out by hand. The frame is "@",
 * six digits of length, ";", three of command, ";", six of client id, ";", the payload and a
 * closing ";", and the length counts what follows its own ";". Frames that were built are also
 * read back, and the builders share one table. The last test holds the quick reading in place
 * against FrameReader and parse(), fed from an input in memory.
 */
#include "tests/support/IsolatedTestMain.h"
#include "server/FrameInput.h"
#include "server/FrameReader.h"
#include "server/ProtocolMessage.h"

#include <string>

namespace {
// Input that is all there already: no more comes.
class BufferedInput : public FrameInput
{
public:
    explicit BufferedInput(QByteArray bytes) : bytes(std::move(bytes)) {}

    qint64 bytesAvailable() const override { return bytes.size(); }
    // Asking for more than is there gives what is left, and read() relies on that to skip just the
    // bytes it returned.
    QByteArray peek(qint64 maxSize) const override { return bytes.left(int(maxSize)); }
    qint64 indexOf(char c) const override { return bytes.indexOf(c); }
    void skip(qint64 size) override { bytes.remove(0, int(size)); }
    QByteArray read(qint64 maxSize) override
    {
        const QByteArray taken = peek(maxSize);
        skip(taken.size());
        return taken;
    }
    // Answers at once that nothing more comes, so a reader does not wait for the rest of a cut
    // frame.
    bool waitForReadyRead(int) override { return false; }
    bool isConnected() const override { return connected; }
    void disconnectFromHost() override { connected = false; }

    QByteArray bytes;
    bool connected = true;
};
} // namespace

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
    void encodeIntoAppendsTheSameFrame_data();
    void encodeIntoAppendsTheSameFrame();
    void plainFrameIsTheRequestTheReaderFinds_data();
    void plainFrameIsTheRequestTheReaderFinds();
};

void TestProtocolMessage::build_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("clientId");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QByteArray>("frame"); // empty: refused

    // The length is 12 plus the payload's bytes: 4 for "202;", 7 for "000005;", 3 for "abc" and 1
    // for the closing ";" make 15.
    QTest::newRow("plain") << 202 << 5 << "abc" << QByteArray("@000015;202;000005;abc;");
    QTest::newRow("empty payload") << 202 << 5 << "" << QByteArray("@000012;202;000005;;");
    // One character but two bytes in UTF-8, so 12 + 2 = 14. Counting characters would give 13 and
    // cut the frame short for the reader.
    QTest::newRow("two-byte character counts its bytes")
        << 202 << 5 << QStringLiteral("\u00e9") << QByteArray("@000014;202;000005;\xc3\xa9;");
    // Building the frame with QString::arg could replace the markers inside the payload, so they
    // have to come through untouched.
    QTest::newRow("place marker verbatim")
        << 207 << 1 << "%1 %2" << QByteArray("@000017;207;000001;%1 %2;");
    QTest::newRow("separators and marks verbatim")
        << 205 << 1 << "a;b@c|d" << QByteArray("@000019;205;000001;a;b@c|d;");
    QTest::newRow("small numbers padded") << 1 << 0 << "x" << QByteArray("@000013;001;000000;x;");
    QTest::newRow("largest fields") << 999 << 999999 << "" << QByteArray("@000012;999;999999;;");

    // 12 bytes of the body are not payload, so this fills it to exactly 999999, the largest number
    // six digits can hold.
    const QString longest(ProtocolMessage::MaxBodyLength - 12, 'x');
    QTest::newRow("largest body") << 207 << 1 << longest
                                  << QByteArray("@999999;207;000001;" + longest.toLatin1() + ";");

    QTest::newRow("negative command refused") << -1 << 5 << "abc" << QByteArray();
    QTest::newRow("command above 999 refused") << 1000 << 5 << "abc" << QByteArray();
    QTest::newRow("negative client id refused") << 202 << -5 << "abc" << QByteArray();
    QTest::newRow("client id above 999999 refused") << 202 << 1000000 << "abc" << QByteArray();
    // One byte more than the longest payload: the length would be 1000000 and need a seventh
    // digit.
    QTest::newRow("body above 999999 bytes refused")
        << 207 << 1 << QString(ProtocolMessage::MaxBodyLength - 11, 'x') << QByteArray();
    // (999999 - 12) / 2 + 1 = 499994 characters of two bytes are 999988 bytes, and with the 12
    // others 1000000. The count of characters is far below the limit, so the row fails if the
    // limit is checked before encoding.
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
    // A refused message has empty bytes, but the three fields below keep the values given.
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
    // The fields are taken by their position, so the characters between them do not matter to
    // parse().
    QTest::newRow("separators not looked at")
        << QByteArray("@000015x202x000005xabc;") << true << 15 << 202 << 5 << "abc;";
    // 8 bytes up to the length's ";", 4 for the command and 7 for the client id make 19, the least
    // that parse() accepts.
    QTest::newRow("exactly 19 bytes gives empty payload")
        << QByteArray("@000012;202;000005;") << true << 12 << 202 << 5 << "";
    // The number is passed on as read, here 99 for a body of 12 bytes. Comparing it with the bytes
    // at hand is left to the caller.
    QTest::newRow("length not compared with size")
        << QByteArray("@000099;203;000042;;") << true << 99 << 203 << 42 << ";";
    // A field that cannot be read becomes 0 and the frame is still accepted, so a true result does
    // not mean that the fields were numbers.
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
    // The other columns of a rejected row are fillers, so they are not compared.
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
    // parse() fills the fields but not bytes, which holds the frame of a message that was built.
    QVERIFY(message.bytes.isEmpty());
}

void TestProtocolMessage::rejectedParseLeavesFields()
{
    ProtocolMessage message;
    QVERIFY(message.parse("@000015;202;000005;abc;"));
    // One byte short of 19, with another length, command and client id than the frame before, so a
    // field written before the refusal would show below.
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
    // The payload looks like a frame itself. It must not confuse parse(), which goes by position
    // and does not search for marks.
    QTest::newRow("frame inside") << QStringLiteral("@000012;202;000005;;");
}

void TestProtocolMessage::builtFrameReadsBack()
{
    QFETCH(QString, payload);
    const ProtocolMessage built(208, 123456, payload);
    ProtocolMessage read;
    QVERIFY(read.parse(built.bytes));
    // HeaderSize is the part the length does not count, "@", six digits and ";".
    QCOMPARE(read.length, built.bytes.size() - ProtocolMessage::HeaderSize);
    QCOMPARE(read.command, 208);
    QCOMPARE(read.clientId, 123456);
    // parse() leaves the closing ";" in the payload, so a round trip gives one character more than
    // went in.
    QCOMPARE(read.payload, payload + ';');
}

void TestProtocolMessage::encodeIntoAppendsTheSameFrame_data()
{
    // The same rows as build(), so the constructor, encode() and encodeInto() are held to the same
    // frames and the same refusals.
    build_data();
}

void TestProtocolMessage::encodeIntoAppendsTheSameFrame()
{
    QFETCH(int, command);
    QFETCH(int, clientId);
    QFETCH(QString, payload);
    QFETCH(QByteArray, frame);

    const QByteArray utf8 = payload.toUtf8();
    // Text already in the buffer must stay in front of the frame. On a refusal the expected frame
    // is empty, so the buffer must still be just "kept".
    std::string out = "kept";
    QCOMPARE(ProtocolMessage::encodeInto(out, command, clientId, utf8.constData(),
                                         std::size_t(utf8.size())),
             !frame.isEmpty());
    QCOMPARE(QByteArray::fromStdString(out), "kept" + frame);
    QCOMPARE(ProtocolMessage::encode(command, clientId, utf8), frame);
}

void TestProtocolMessage::plainFrameIsTheRequestTheReaderFinds_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("plain"); // whether it is read in place

    QTest::newRow("207") << QByteArray("@000012;207;000001;;") << true;
    QTest::newRow("payload") << QByteArray("@000015;202;000005;abc;") << true;
    // The view must end with the first frame, 20 bytes long, and leave the second alone.
    QTest::newRow("a second frame behind")
        << QByteArray("@000012;207;000001;;@000012;208;000002;;") << true;
    QTest::newRow("UTF-8 payload") << QByteArray("@000014;201;000001;\xc3\xa9;") << true;
    // The literal is split because the "a" would otherwise be read as another digit of the escape.
    // The length 15 counts the three payload bytes as they stand.
    QTest::newRow("no UTF-8 in the payload") << QByteArray("@000015;201;000001;\xff\xc3" "a;") << true;
    QTest::newRow("inner separators not looked at") << QByteArray("@000015;202x000005xabc;") << true;
    QTest::newRow("no header") << QByteArray("@000015x202;000005;abc;") << false;
    // With a length of 11 the ";" after the client id is also the last byte of the frame, so the
    // argument is empty.
    QTest::newRow("exactly 19 bytes") << QByteArray("@000011;202;000005;") << true;
    QTest::newRow("no closing ;") << QByteArray("@000015;202;000005;abcd") << false;
    // parse() would accept this frame with zeros, and the blank in the next row too. The reading
    // in place is stricter and wants digits in these fields.
    QTest::newRow("fields that are no number") << QByteArray("@000013;2x2;0000y5;z;") << false;
    QTest::newRow("blanks before the length") << QByteArray("@ 00012;207;000001;;") << false;
    QTest::newRow("junk first") << QByteArray("xx@000012;207;000001;;") << false;
    // A length of 5 cannot hold the 11 bytes of command and client id. The whole frame behind it
    // must not be found, as the view starts at the first byte or not at all.
    QTest::newRow("too short for the fields") << QByteArray("@000005;20;0;@000012;207;000001;;")
                                              << false;
    // The length promises 15 bytes and 13 are there.
    QTest::newRow("not whole") << QByteArray("@000015;202;000005;ab") << false;
}

void TestProtocolMessage::plainFrameIsTheRequestTheReaderFinds()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, plain);

    const std::optional<ProtocolMessage::View> view =
        ProtocolMessage::plainFrameAt(std::string_view(input.constData(), std::size_t(input.size())));
    QCOMPARE(view.has_value(), plain);
    // For the rows that are not plain the refusal is the whole check: what the reader makes of
    // them is not compared here.
    if (!view)
        return;
    // The reader's frame and parse(), with the payload's closing ";" off.
    BufferedInput buffered(input);
    FrameReaderOptions options;
    options.waitMs = 1;
    const QByteArray frame = FrameReader(options).readFrame(buffered);
    ProtocolMessage message;
    QVERIFY(message.parse(frame));
    QString argument = message.payload;
    // Takes off the ";" that parse() leaves. For the frame of exactly 19 bytes the payload is
    // already empty and stays so.
    argument.chop(1);
    QCOMPARE(view->size, std::size_t(frame.size()));
    QCOMPARE(view->command, message.command);
    QCOMPARE(view->clientId, message.clientId);
    QCOMPARE(QString::fromUtf8(view->argument.data(), int(view->argument.size())), argument);
}

VANTOR_TEST_GUILESS_MAIN(TestProtocolMessage)
#include "tst_protocolmessage.moc"
