// The dashboard's WebSocket as a browser uses it: every message kind, with
// the same content the TCP requests give; bad and oversized messages; pushed
// samples; slow and many browsers.

#include "app/AppSettings.h"
#include "raceservice/RaceService.h"
#include "protocol/CommandCode.h"
#include "protocol/InputGate.h"
#include "protocol/RequestCore.h"
#include "server/TcpReply.h"
#include "tests/support/Fixtures.h"
#include "tests/support/IsolatedTestMain.h"
#include "tests/support/ResidentMemory.h"
#include "tests/web/FakeFeed.h"
#include "tests/web/WebSocketTestClient.h"
#include "web/WebDashboard.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using webtest::FakeFeed;
using webtest::WebSocketTestClient;

namespace {
// What the TCP side answers, through a request core of its own.
class QuietSink : public CommandSink
{
public:
    void logLine(const QString&, int) override {}
    void chatMacro(int) override {}
    void keyPress(int) override {}
    void simulatorCommand(int, int, int) override {}
};

QJsonObject withoutType(QJsonObject message)
{
    message.remove(QLatin1String("type"));
    message.remove(QLatin1String("id"));
    return message;
}

// AddressSanitizer keeps freed memory in quarantine, so resident memory
// says nothing about what is held there; a Windows build has no /proc.
#if defined(__SANITIZE_ADDRESS__) || defined(Q_OS_WIN)
constexpr bool MemoryIsMeasurable = false;
#else
constexpr bool MemoryIsMeasurable = true;
#endif

// A masked client frame; a zero mask leaves the payload as it is.
QByteArray clientFrame(int opcode, const QByteArray& payload)
{
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else {
        frame.append(char(0x80 | 126));
        frame.append(char(payload.size() >> 8)).append(char(payload.size() & 0xff));
    }
    frame.append(QByteArray(4, '\0'));
    return frame + payload;
}

// A WebSocket client that completes the handshake and then never reads:
// what the server sends stays in the system's small buffers.
std::unique_ptr<QTcpSocket> unreadingWebSocket(quint16 port)
{
    auto raw = std::make_unique<QTcpSocket>();
    raw->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    raw->setReadBufferSize(4096);
    raw->connectToHost(QHostAddress::LocalHost, port);
    if (!raw->waitForConnected(5000))
        return nullptr;
    raw->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    if (!raw->waitForReadyRead(5000) || !raw->read(12).startsWith("HTTP/1.1 101"))
        return nullptr;
    raw->readAll();
    return raw;
}
} // namespace

class TestWebProtocol : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answersCarryTheTcpContent_data();
    void answersCarryTheTcpContent();
    void commandsReachTheSimulatorSide_data();
    void commandsReachTheSimulatorSide();
    void pitCommandsReachTheSimulatorSide_data();
    void pitCommandsReachTheSimulatorSide();
    void inputRulesApplyToTheDashboard_data();
    void inputRulesApplyToTheDashboard();
    void badMessagesGetAnErrorAndKeepTheConnection_data();
    void badMessagesGetAnErrorAndKeepTheConnection();
    void oversizedMessageClosesWithACode();
    void subscriptionPushesEachSample();
    void subscriptionReplacedAndEnded();
    void noPushWhileTheSimulatorIsGone();
    void infoListsTheKindsTheDashboardTakes();
    void slowBrowserHoldsAtMostOneSample();
    void noSampleAfterTheUnsubscribeAnswer();
    void manySubscribersAtSixtyHertz();
    void browsersSharingAThreadGetTheirOwnSamples();
    void firstMessageAfterTheHandshakeIsAnswered();
    void browserThatDoesNotReadIsCutOff_data();
    void browserThatDoesNotReadIsCutOff();
    void raceKindAnswersAndPushes();

private:
    // A fresh feed whose every sample is some 40 KB of JSON, and a dashboard
    // on it.
    bool restartWithBigSamples()
    {
        cleanup();
        feed = std::make_unique<FakeFeed>(4000);
        feed->publish(1);
        dashboard = std::make_unique<WebDashboard>(RequestSources{feed->source(), {}}, nullptr);
        dashboard->setListenAddress(QHostAddress::LocalHost);
        return dashboard->start(0);
    }

    std::unique_ptr<FakeFeed> feed;
    std::unique_ptr<WebDashboard> dashboard;
    quint16 port = 0;
};

void TestWebProtocol::init()
{
    feed = std::make_unique<FakeFeed>();
    feed->publish(100);
    const QString documents = testsupport::fixturesFolder();
    dashboard = std::make_unique<WebDashboard>(
        RequestSources{feed->source(), [documents] { return documents; }}, nullptr);
    dashboard->setListenAddress(QHostAddress::LocalHost);
    QVERIFY(dashboard->start(0));
    port = dashboard->port();
}

void TestWebProtocol::cleanup()
{
    dashboard.reset();
    feed.reset();
}

void TestWebProtocol::answersCarryTheTcpContent_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("payload");

    QTest::newRow("vars") << QByteArray(R"({"vars": true})") << "vars" << 210 << "";
    QTest::newRow("get") << QByteArray(R"({"get": ["Speed","Gear","RPM","CarIdxLap"]})") << "values"
                         << 211 << "Speed,Gear,RPM,CarIdxLap";
    QTest::newRow("get unknown name")
        << QByteArray(R"({"get": ["Speed","Nope"]})") << "values" << 211 << "Speed,Nope";
    QTest::newRow("get everything") << QByteArray(R"({"get": []})") << "values" << 211 << "";
    QTest::newRow("session path") << QByteArray(R"({"session": "DriverInfo:DriverCarSLShiftRPM:"})")
                                  << "session" << 212 << "DriverInfo:DriverCarSLShiftRPM:";
    QTest::newRow("session path not found")
        << QByteArray(R"({"session": "Nope:"})") << "session" << 212 << "Nope:";
    QTest::newRow("whole session") << QByteArray(R"({"session": ""})") << "session" << 212 << "";
    QTest::newRow("subscribe") << QByteArray(
                                      R"({"subscribe": {"vars": ["Speed","Nope"], "hz": 30}})")
                               << "ok" << 213 << "30;Speed,Nope";
    QTest::newRow("subscribe bad hz")
        << QByteArray(R"({"subscribe": {"vars": [], "hz": 5000}})") << "error" << 213 << "5000;";
    QTest::newRow("unsubscribe") << QByteArray(R"({"unsubscribe": true})") << "ok" << 214 << "";
    QTest::newRow("info") << QByteArray(R"({"info": true})") << "info" << 218 << "";
}

void TestWebProtocol::answersCarryTheTcpContent()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, type);
    QFETCH(int, code);
    QFETCH(QString, payload);

    WebSocketTestClient browser;
    QVERIFY(browser.open(port));
    const QJsonObject answer = browser.ask(message);
    QCOMPARE(answer.value(QLatin1String("type")).toString(), type);

    QuietSink sink;
    RequestCore tcp(feed->source(), sink, RequestCore::Options{});
    const std::optional<QByteArray> reply =
        tcpPayload(code, tcp.handle(requestFromText(code, 0, payload)));
    QVERIFY(reply);
    const QJsonDocument expected = QJsonDocument::fromJson(*reply);
    if (expected.isArray()) {
        QCOMPARE(withoutType(answer).keys(), QStringList{type});
        QCOMPARE(answer.value(type).toArray(), expected.array());
        QVERIFY(!expected.array().isEmpty());
    } else {
        QCOMPARE(withoutType(answer), expected.object());
    }
}

void TestWebProtocol::commandsReachTheSimulatorSide_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("macroIndex"); // -1: none
    QTest::addColumn<int>("key");        // 0: none
    QTest::newRow("macro 3") << QByteArray(R"({"macro": 3, "id": 7})") << 2 << 0;
    QTest::newRow("macro 15") << QByteArray(R"({"macro": 15})") << 14 << 0;
    QTest::newRow("key 13") << QByteArray(R"({"key": 13, "id": "k"})") << -1 << 13;
}

void TestWebProtocol::commandsReachTheSimulatorSide()
{
    QFETCH(QByteArray, message);
    QFETCH(int, macroIndex);
    QFETCH(int, key);

    QSignalSpy macros(dashboard.get(), &WebDashboard::sigButtonChatClicked);
    QSignalSpy keys(dashboard.get(), &WebDashboard::sigKeyboardKey);
    WebSocketTestClient browser;
    QVERIFY(browser.open(port));
    const QJsonObject sent = QJsonDocument::fromJson(message).object();
    const QJsonObject answer = browser.ask(message);
    QCOMPARE(answer.value(QLatin1String("type")).toString(), QStringLiteral("ok"));
    QCOMPARE(answer.value(QLatin1String("id")), sent.value(QLatin1String("id")));
    QTRY_COMPARE(macros.size() + keys.size(), 1);
    if (macroIndex >= 0)
        QCOMPARE(macros.first().first().toInt(), macroIndex);
    else
        QCOMPARE(keys.first().first().toInt(), key);
}

// The wiring of a pit message: name and value reach the simulator's side as
// the broadcast's mode and value (the names' rules are tested in tests/siminput).
void TestWebProtocol::pitCommandsReachTheSimulatorSide_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("value");
    QTest::newRow("fuel 20") << QByteArray(R"({"pit": "fuel", "value": 20, "id": 1})") << 2 << 20;
    QTest::newRow("lf without value") << QByteArray(R"({"pit": "lf"})") << 3 << 0;
}

void TestWebProtocol::pitCommandsReachTheSimulatorSide()
{
    QFETCH(QByteArray, message);
    QFETCH(int, mode);
    QFETCH(int, value);

    QSignalSpy commands(dashboard.get(), &WebDashboard::sigSimulatorCommand);
    WebSocketTestClient browser;
    QVERIFY(browser.open(port));
    const QJsonObject answer = browser.ask(message);
    QCOMPARE(answer.value(QLatin1String("type")).toString(), QStringLiteral("ok"));
    QTRY_COMPARE(commands.size(), 1);
    QCOMPARE(commands.first().at(0).toInt(), 9); // the pit command kind
    QCOMPARE(commands.first().at(1).toInt(), mode);
    QCOMPARE(commands.first().at(2).toInt(), value);
}

// The wiring of the input rule on the dashboard: the browser's address is
// what the rule sees (its cases are tested in tst_inputpolicy).
void TestWebProtocol::inputRulesApplyToTheDashboard_data()
{
    QTest::addColumn<QString>("inputFrom");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("loopback range") << QStringLiteral("127.0.0.0/8") << true;
    QTest::newRow("another address") << QStringLiteral("192.0.2.7") << false;
}

void TestWebProtocol::inputRulesApplyToTheDashboard()
{
    QFETCH(QString, inputFrom);
    QFETCH(bool, allowed);

    QTemporaryDir folder;
    QObject owner; // the settings file's QSettings belongs to it
    AppSettings store(folder.filePath(QStringLiteral("vantor.ini")), &owner);
    store.setInputFrom(inputFrom);
    InputGate gate([&store] { return store.inputFrom(); });
    dashboard.reset();
    dashboard = std::make_unique<WebDashboard>(RequestSources{feed->source(), {}, &gate}, nullptr);
    dashboard->setListenAddress(QHostAddress::LocalHost);
    QVERIFY(dashboard->start(0));
    port = dashboard->port();

    QSignalSpy macros(dashboard.get(), &WebDashboard::sigButtonChatClicked);
    QSignalSpy commands(dashboard.get(), &WebDashboard::sigSimulatorCommand);
    WebSocketTestClient browser;
    QVERIFY(browser.open(port));
    const QJsonObject input = browser.ask(R"({"input": true})");
    QCOMPARE(input.value(QLatin1String("type")).toString(), QStringLiteral("input"));
    QCOMPARE(input.value(QLatin1String("allowed")).toBool(), allowed);
    const QString expected = allowed ? QStringLiteral("ok") : QStringLiteral("error");
    QCOMPARE(browser.ask(R"({"macro": 3})").value(QLatin1String("type")).toString(), expected);
    QCOMPARE(browser.ask(R"({"pit": "clear"})").value(QLatin1String("type")).toString(), expected);
    // Status requests are never restricted.
    QCOMPARE(browser.ask(R"({"get": ["Gear"]})").value(QLatin1String("type")).toString(),
             QStringLiteral("values"));
    if (allowed) {
        QTRY_COMPARE(macros.size() + commands.size(), 2);
    } else {
        QTest::qWait(50);
        QCOMPARE(macros.size() + commands.size(), 0);
    }
    dashboard.reset(); // the gate goes with this test
}

void TestWebProtocol::badMessagesGetAnErrorAndKeepTheConnection_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("not JSON") << QByteArray("hello");
    QTest::newRow("cut JSON") << QByteArray(R"({"get": ["Speed")");
    QTest::newRow("array") << QByteArray(R"(["Speed"])");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("unknown kind") << QByteArray(R"({"fly": true})");
    QTest::newRow("two kinds") << QByteArray(R"({"vars": true, "get": ["Speed"]})");
    QTest::newRow("get without list") << QByteArray(R"({"get": "Speed"})");
    QTest::newRow("get of numbers") << QByteArray(R"({"get": [1, 2]})");
    QTest::newRow("name with separator") << QByteArray(R"({"get": ["Speed;RPM"]})");
    QTest::newRow("empty name") << QByteArray(R"({"get": [""]})");
    QTest::newRow("blank name among others") << QByteArray(R"({"get": ["Speed", " "]})");
    QTest::newRow("subscription to an empty name")
        << QByteArray(R"({"subscribe": {"vars": [""], "hz": 1}})");
    QTest::newRow("subscribe without vars") << QByteArray(R"({"subscribe": {"hz": 30}})");
    QTest::newRow("subscribe fractional hz")
        << QByteArray(R"({"subscribe": {"vars": [], "hz": 2.5}})");
    QTest::newRow("session number") << QByteArray(R"({"session": 3})");
    QTest::newRow("macro 0") << QByteArray(R"({"macro": 0})");
    QTest::newRow("macro 16") << QByteArray(R"({"macro": 16})");
    QTest::newRow("macro as text") << QByteArray(R"({"macro": "3"})");
    QTest::newRow("key out of range") << QByteArray(R"({"key": 70000})");
    QTest::newRow("unknown pit command") << QByteArray(R"({"pit": "refuel"})");
    QTest::newRow("pit value on a name without one")
        << QByteArray(R"({"pit": "tearoff", "value": 3})");
    QTest::newRow("pit value too large") << QByteArray(R"({"pit": "fuel", "value": 70000})");
    QTest::newRow("value without pit") << QByteArray(R"({"macro": 3, "value": 1})");
}

void TestWebProtocol::badMessagesGetAnErrorAndKeepTheConnection()
{
    QFETCH(QByteArray, message);
    QSignalSpy macros(dashboard.get(), &WebDashboard::sigButtonChatClicked);
    QSignalSpy keys(dashboard.get(), &WebDashboard::sigKeyboardKey);
    WebSocketTestClient browser;
    QVERIFY(browser.open(port));

    const QJsonObject answer = browser.ask(message);
    QCOMPARE(answer.value(QLatin1String("type")).toString(), QStringLiteral("error"));
    QVERIFY(!answer.value(QLatin1String("error")).toString().isEmpty());
    QVERIFY(!answer.value(QLatin1String("error")).toString().contains('\n'));

    // Still served.
    QCOMPARE(browser.ask(R"({"get": ["Gear"]})").value(QLatin1String("type")).toString(),
             QStringLiteral("values"));
    QCOMPARE(macros.size() + keys.size(), 0);
}

void TestWebProtocol::oversizedMessageClosesWithACode()
{
    WebSocketTestClient browser;
    QVERIFY(browser.open(port));
    // Just over the dashboard's 64 KiB, so that it is all there when the
    // server reads it: Qt ends the TCP connection right after its close
    // frame, and bytes still coming in then turn that end into a reset that
    // can take the close frame with it.
    browser.socket.sendTextMessage(QStringLiteral(R"({"get": ["%1"]})").arg(QString(66000, 'x')));
    QVERIFY(WebSocketTestClient::waitFor(
        [&] { return browser.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    QCOMPARE(browser.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
}

void TestWebProtocol::subscriptionPushesEachSample()
{
    WebSocketTestClient browser;
    QVERIFY(browser.open(port));
    const QJsonObject ok = browser.ask(R"({"subscribe": {"vars": ["Speed","Gear"], "hz": 0}})");
    QCOMPARE(ok.value(QLatin1String("subscribed")).toArray(), (QJsonArray{"Speed", "Gear"}));

    for (int tick = 101; tick <= 110; ++tick) {
        feed->publish(tick);
        QVERIFY(browser.waitForSamples(tick - 100));
    }
    for (int i = 0; i < browser.samples.size(); ++i) {
        const QJsonObject sample = browser.samples.at(i);
        const int tick = 101 + i;
        QCOMPARE(sample.value(QLatin1String("tick")).toInt(), tick);
        const QJsonObject values = sample.value(QLatin1String("values")).toObject();
        QCOMPARE(values.value(QLatin1String("Speed")).toDouble(), tick / 2.0);
        QCOMPARE(values.value(QLatin1String("Gear")).toInt(), tick % 7);
        QCOMPARE(sample.value(QLatin1String("update")).toInt(), 1);
    }
    // Requests between pushes are answered as ever.
    QCOMPARE(browser.ask(R"({"get": ["RPM"]})")
                 .value(QLatin1String("values"))
                 .toObject()
                 .value(QLatin1String("RPM"))
                 .toDouble(),
             1110.0);
}

void TestWebProtocol::subscriptionReplacedAndEnded()
{
    WebSocketTestClient browser;
    QVERIFY(browser.open(port));
    browser.ask(R"({"subscribe": {"vars": ["Speed"], "hz": 0}})");
    feed->publish(101);
    QVERIFY(browser.waitForSamples(1));
    browser.ask(R"({"subscribe": {"vars": ["RPM"], "hz": 0}})");
    feed->publish(102);
    QVERIFY(browser.waitForSamples(2));
    QCOMPARE(browser.samples.last().value(QLatin1String("values")).toObject().keys(),
             QStringList{"RPM"});

    const QJsonObject ended = browser.ask(R"({"unsubscribe": true})");
    QCOMPARE(ended.value(QLatin1String("subscribed")).toArray(), QJsonArray());
    feed->publish(103);
    QTest::qWait(300);
    QCOMPARE(browser.samples.size(), 2);
}

void TestWebProtocol::noPushWhileTheSimulatorIsGone()
{
    WebSocketTestClient browser;
    QVERIFY(browser.open(port));
    browser.ask(R"({"subscribe": {"vars": ["Speed"], "hz": 0}, "id": 12})");
    // One sample says the simulator is gone, with its last values; then
    // nothing until it is back.
    feed->publish(101, false);
    QVERIFY(browser.waitForSamples(1));
    feed->publish(102, false);
    QTest::qWait(300);
    QCOMPARE(browser.samples.size(), 1);
    QCOMPARE(browser.samples.first().value(QLatin1String("state")).toString(), QStringLiteral("gone"));
    feed->publish(103);
    QVERIFY(browser.waitForSamples(2));
    QCOMPARE(browser.samples.last().value(QLatin1String("tick")).toInt(), 103);
    QCOMPARE(browser.samples.last().value(QLatin1String("state")).toString(),
             QStringLiteral("running"));
    // Every sample carries the subscribe message's id, as TCP pushes carry
    // the 213's client id.
    for (const QJsonObject& sample : browser.samples)
        QCOMPARE(sample.value(QLatin1String("id")), QJsonValue(12));
}

void TestWebProtocol::infoListsTheKindsTheDashboardTakes()
{
    WebSocketTestClient browser;
    QVERIFY(browser.open(port));
    const QJsonObject info = browser.ask(R"({"info": true})");
    QStringList listed;
    for (const QJsonValue& kind : info.value(QLatin1String("websocket")).toArray())
        listed << kind.toString();
    // The refusal of an unknown kind names every kind the dashboard takes.
    const QString error =
        browser.ask(R"({"nosuchkind": true})").value(QLatin1String("error")).toString();
    const QString taken = error.mid(error.indexOf(QLatin1String("one of: ")) + 8);
    QCOMPARE(listed.join(QStringLiteral(", ")), taken);
    QVERIFY(listed.contains(QStringLiteral("info")));
}

// A browser by hand on raw that reads no more than 4 KiB ahead (the rest
// stays in the system's buffers): the handshake, and in rest what came after
// its head.
static bool openUnreadBrowser(QTcpSocket& raw, quint16 port, QByteArray* rest = nullptr)
{
    raw.setReadBufferSize(4096);
    raw.connectToHost(QHostAddress::LocalHost, port);
    if (!raw.waitForConnected(5000))
        return false;
    raw.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    if (!raw.waitForReadyRead(5000) || !raw.read(12).startsWith("HTTP/1.1 101"))
        return false;
    const QByteArray head = raw.readAll();
    if (rest)
        *rest = head.mid(head.indexOf("\r\n\r\n") + 4);
    return true;
}

// A client's text frame; a zero mask leaves the text as it is.
static QByteArray maskedText(const QByteArray& text)
{
    QByteArray frame;
    frame.append(char(0x81)).append(char(0x80 | text.size())).append(QByteArray(4, '\0'));
    return frame + text;
}

void TestWebProtocol::slowBrowserHoldsAtMostOneSample()
{
    // A big sample and a browser that completes the handshake, subscribes
    // and then never reads.
    QVERIFY(restartWithBigSamples());

    QTcpSocket raw;
    QVERIFY(openUnreadBrowser(raw, dashboard->port()));
    raw.write(maskedText(R"({"subscribe":{"vars":[],"hz":0}})"));
    QVERIFY(raw.waitForBytesWritten(5000));
    QTest::qWait(200);

    // Each sample is some 40 KB of JSON: 2000 of them queued would be 80 MB.
    const qint64 before = testsupport::residentKib();
    for (int tick = 2; tick < 2000; ++tick) {
        feed->publish(tick);
        if (tick % 50 == 0)
            QTest::qWait(5);
    }
    QTest::qWait(300);
    const qint64 grown = testsupport::residentKib() - before;
    if (MemoryIsMeasurable)
        QVERIFY2(grown < 20 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));
    QCOMPARE(raw.state(), QAbstractSocket::ConnectedState);
}

// The text messages of a server's unmasked WebSocket frames, in order.
static QList<QByteArray> textMessages(const QByteArray& stream)
{
    QList<QByteArray> messages;
    int at = 0;
    while (at + 2 <= stream.size()) {
        const int opcode = stream[at] & 0x0F;
        qint64 size = stream[at + 1] & 0x7F;
        int head = 2;
        if (size == 126) {
            size = (quint8(stream[at + 2]) << 8) | quint8(stream[at + 3]);
            head = 4;
        } else if (size == 127) {
            size = 0;
            for (int i = 0; i < 8; ++i)
                size = (size << 8) | quint8(stream[at + 2 + i]);
            head = 10;
        }
        if (at + head + size > stream.size())
            break;
        if (opcode == 1)
            messages << stream.mid(at + head, int(size));
        at += head + int(size);
    }
    return messages;
}

// A browser that reads slowly holds a sample back; when it then ends its
// subscription, that sample does not follow the answer.
void TestWebProtocol::noSampleAfterTheUnsubscribeAnswer()
{
    QVERIFY(restartWithBigSamples());

    QTcpSocket raw;
    QByteArray received;
    QVERIFY(openUnreadBrowser(raw, dashboard->port(), &received));
    const auto sendText = [&raw](const QByteArray& text) {
        raw.write(maskedText(text));
        raw.waitForBytesWritten(5000);
    };
    raw.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    sendText(R"({"subscribe":{"vars":[],"hz":0}})");
    QTest::qWait(200);
    // Some 40 KB each: the first fills the system's buffers, the next waits
    // in the dashboard.
    for (int tick = 2; tick < 20; ++tick) {
        feed->publish(tick);
        QTest::qWait(5);
    }
    sendText(R"({"unsubscribe":true})");
    QTest::qWait(200);
    raw.setReadBufferSize(0);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000 && !received.contains("\"subscribed\":[]")) {
        raw.waitForReadyRead(100);
        received += raw.readAll();
    }
    QTest::qWait(300);
    received += raw.readAll();
    const QList<QByteArray> messages = textMessages(received);
    int answerAt = -1;
    for (int i = 0; i < messages.size(); ++i)
        if (messages[i].startsWith("{\"type\":\"ok\",\"subscribed\":[]"))
            answerAt = i;
    QVERIFY2(answerAt >= 0, qPrintable(QString::number(messages.size())));
    for (int i = answerAt + 1; i < messages.size(); ++i)
        QVERIFY2(!messages[i].startsWith("{\"type\":\"sample\""), messages[i].left(60).constData());
}

// The race record over the WebSocket, from a race service on the feed.
void TestWebProtocol::raceKindAnswersAndPushes()
{
    RaceService race(*feed->source(), {});
    race.start();
    dashboard = std::make_unique<WebDashboard>(RequestSources{feed->source(), {}, nullptr, &race},
                                               nullptr);
    dashboard->setListenAddress(QHostAddress::LocalHost);
    QVERIFY(dashboard->start(0));
    WebSocketTestClient browser;
    QVERIFY(browser.open(dashboard->port()));

    feed->publish(101);
    QVERIFY(WebSocketTestClient::waitFor([&] { return race.latestRace()->tick == 101; }, 5000));
    const QJsonObject once = browser.ask(R"({"race": true, "id": 7})");
    QCOMPARE(once.value(QLatin1String("type")).toString(), QStringLiteral("race"));
    QCOMPARE(once.value(QLatin1String("id")).toInt(), 7);
    QCOMPARE(once.value(QLatin1String("state")).toString(), QStringLiteral("running"));
    QCOMPARE(once.value(QLatin1String("tick")).toInt(), 101);
    QVERIFY(once.value(QLatin1String("fuel")).toObject().contains(QLatin1String("perLap")));

    for (const char* bad : {R"({"race": 1})", R"({"subscribe": {"race": false}})",
                            R"({"subscribe": {"race": true, "hz": 2000}})",
                            R"({"subscribe": {"race": true, "vars": []}})"})
        QCOMPARE(browser.ask(bad).value(QLatin1String("type")).toString(), QStringLiteral("error"));
    const QJsonObject ok = browser.ask(R"({"subscribe": {"race": true, "hz": 0}})");
    QCOMPARE(ok.value(QLatin1String("type")).toString(), QStringLiteral("ok"));
    QCOMPARE(ok.value(QLatin1String("hz")).toInt(), 0);
    const int before = browser.answers.size();
    for (int tick = 102; tick <= 110; ++tick) {
        feed->publish(tick);
        QVERIFY(WebSocketTestClient::waitFor([&] { return race.latestRace()->tick == tick; }, 5000));
    }
    feed->publish(111); // pushes the record of 110 at the latest
    QVERIFY(WebSocketTestClient::waitFor(
        [&] {
            return !browser.answers.isEmpty() &&
                   browser.answers.last().value(QLatin1String("tick")).toInt() >= 110;
        },
        5000));
    int lastTick = 101;
    for (int i = before; i < browser.answers.size(); ++i) {
        const QJsonObject pushed = browser.answers.at(i);
        QCOMPARE(pushed.value(QLatin1String("type")).toString(), QStringLiteral("race"));
        const int tick = pushed.value(QLatin1String("tick")).toInt();
        QVERIFY(tick > lastTick);
        lastTick = tick;
    }
    // How many arrive depends on the machine: a browser gets the newest record
    // when it is ready for one, never a queue; the newest one did arrive.

    dashboard.reset();
}

void TestWebProtocol::manySubscribersAtSixtyHertz()
{
#ifdef Q_OS_WIN
    // Under Wine the test's own 200 clients in one thread are the bottleneck.
    constexpr int Clients = 20;
#else
    constexpr int Clients = 200;
#endif
    constexpr int Seconds = 4;
    // All from one address, more than the default allows from one.
    dashboard.reset();
    WebListener::Limits limits;
    limits.connections = ConnectionLimits{Clients + 8, Clients + 8};
    dashboard = std::make_unique<WebDashboard>(RequestSources{feed->source(), {}}, limits, nullptr);
    dashboard->setListenAddress(QHostAddress::LocalHost);
    QVERIFY(dashboard->start(0));
    port = dashboard->port();
    std::vector<std::unique_ptr<WebSocketTestClient>> browsers;
    for (int i = 0; i < Clients; ++i) {
        browsers.push_back(std::make_unique<WebSocketTestClient>());
        browsers.back()->keepSamples = false; // what the test keeps must not count
        QVERIFY(browsers.back()->open(port, 10000));
    }
    for (auto& browser : browsers)
        browser->socket.sendTextMessage(QStringLiteral(
            R"({"subscribe": {"vars": ["Speed","Gear","RPM","Lap","CarIdxLap"], "hz": 60}})"));
    QVERIFY(WebSocketTestClient::waitFor(
        [&] {
            for (auto& browser : browsers) {
                if (browser->answers.isEmpty())
                    return false;
            }
            return true;
        },
        10000));

    // The feed at 60 Hz, from a thread of its own as the real one.
    std::atomic<bool> running{true};
    std::atomic<int> lastTick{100};
    std::thread publisher([&] {
        auto next = std::chrono::steady_clock::now();
        for (int tick = 101; running && tick <= 100 + 60 * Seconds; ++tick) {
            feed->publish(tick);
            lastTick = tick;
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    });
    qint64 afterFirstSecond = -1;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < (Seconds + 1) * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (afterFirstSecond < 0 && clock.elapsed() > 1000)
            afterFirstSecond = testsupport::residentKib();
    }
    running = false;
    publisher.join();
    QVERIFY(WebSocketTestClient::waitFor(
        [&] {
            for (auto& browser : browsers) {
                if (browser->lastTick != lastTick)
                    return false;
            }
            return true;
        },
        10000));
    const qint64 grown = testsupport::residentKib() - afterFirstSecond;
    if (MemoryIsMeasurable)
        QVERIFY2(grown < 20 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));
    for (auto& browser : browsers) {
        // Every browser kept receiving (a quarter of the samples at least,
        // also in the sanitizer builds), in order, up to the last one.
        QVERIFY2(browser->sampleCount > 60 * Seconds / 4,
                 qPrintable(QString::number(browser->sampleCount)));
        QVERIFY(browser->ticksInOrder);
    }
}

void TestWebProtocol::browsersSharingAThreadGetTheirOwnSamples()
{
    // More browsers than the dashboard has threads, so that several share
    // one, with sets that are the same, different, or the same names in
    // another order: each gets its own names, the tick's values and the id
    // of its own subscribe message.
    const QList<QStringList> sets{{"Speed", "Gear"}, {"RPM"}, {"Gear", "Speed"}};
    constexpr int Browsers = 15;
    std::vector<std::unique_ptr<WebSocketTestClient>> browsers;
    for (int i = 0; i < Browsers; ++i) {
        browsers.push_back(std::make_unique<WebSocketTestClient>());
        QVERIFY(browsers.back()->open(port));
        const QStringList& names = sets.at(i % sets.size());
        const QByteArray subscribe =
            QStringLiteral(R"({"id": %1, "subscribe": {"vars": ["%2"], "hz": 0}})")
                .arg(1000 + i)
                .arg(names.join(QStringLiteral("\",\"")))
                .toUtf8();
        QCOMPARE(browsers.back()->ask(subscribe).value(QLatin1String("subscribed")).toArray(),
                 QJsonArray::fromStringList(names));
    }
    constexpr int Samples = 5;
    for (int tick = 101; tick < 101 + Samples; ++tick) {
        feed->publish(tick);
        for (auto& browser : browsers)
            QVERIFY(browser->waitForSamples(tick - 100));
    }
    for (int i = 0; i < Browsers; ++i) {
        const QStringList& names = sets.at(i % sets.size());
        for (int k = 0; k < Samples; ++k) {
            const QJsonObject sample = browsers[std::size_t(i)]->samples.at(k);
            const int tick = 101 + k;
            QCOMPARE(sample.value(QLatin1String("id")).toInt(), 1000 + i);
            QCOMPARE(sample.value(QLatin1String("tick")).toInt(), tick);
            const QJsonObject values = sample.value(QLatin1String("values")).toObject();
            QStringList keys = values.keys();
            QStringList wanted = names;
            keys.sort();
            wanted.sort();
            QCOMPARE(keys, wanted);
            if (values.contains(QLatin1String("Speed")))
                QCOMPARE(values.value(QLatin1String("Speed")).toDouble(), tick / 2.0);
            if (values.contains(QLatin1String("Gear")))
                QCOMPARE(values.value(QLatin1String("Gear")).toInt(), tick % 7);
            if (values.contains(QLatin1String("RPM")))
                QVERIFY(values.value(QLatin1String("RPM")).toDouble() > 0);
        }
    }
}

void TestWebProtocol::firstMessageAfterTheHandshakeIsAnswered()
{
    // The head comes with the connection or after a pause, and the first
    // message right after the handshake: the connection changes threads on
    // its way to the WebSocket side, and nothing the browser sends is lost
    // on the way (this once left the socket unread for good).
    for (int i = 0; i < 100; ++i) {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(raw.waitForConnected(5000));
        if (i % 2 == 0)
            QTest::qWait(10);
        raw.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        QByteArray head;
        while (!head.contains("\r\n\r\n") && raw.waitForReadyRead(5000))
            head += raw.readAll();
        QVERIFY2(head.startsWith("HTTP/1.1 101"), head.constData());
        raw.write(clientFrame(1, R"({"info": true})"));
        QByteArray answer = head.mid(head.indexOf("\r\n\r\n") + 4);
        while (!answer.contains("\"type\":\"info\"") && raw.waitForReadyRead(5000))
            answer += raw.readAll();
        QVERIFY2(answer.contains("\"type\":\"info\""), qPrintable(QString::number(i)));
    }
}

void TestWebProtocol::browserThatDoesNotReadIsCutOff_data()
{
    QTest::addColumn<QByteArray>("frame");
    // Pongs are queued by the socket itself; answers by the dashboard. Both
    // count, and the close frame that follows cannot wait behind them.
    QTest::newRow("pings") << clientFrame(0x9, QByteArray(125, 'p'));
    QTest::newRow("requests") << clientFrame(0x1, R"({"vars": true})");
}

void TestWebProtocol::browserThatDoesNotReadIsCutOff()
{
    QFETCH(QByteArray, frame);
    dashboard.reset();
    WebListener::Limits limits;
    limits.maxUnsentBytes = 64 * 1024;
    limits.closeGraceMs = 300;
    const QString documents = testsupport::fixturesFolder();
    dashboard = std::make_unique<WebDashboard>(
        RequestSources{feed->source(), [documents] { return documents; }}, limits, nullptr);
    dashboard->setListenAddress(QHostAddress::LocalHost);
    QVERIFY(dashboard->start(0));
    int clients = 0;
    connect(dashboard.get(), &WebDashboard::sigClientCountChanged, this,
            [&clients](int count) { clients = count; });

    const std::unique_ptr<QTcpSocket> raw = unreadingWebSocket(dashboard->port());
    QVERIFY(raw);
    QTRY_COMPARE(clients, 1);
    // Bounded: at most 20 MB offered, at most 20 s.
    QElapsedTimer clock;
    clock.start();
    qint64 offered = 0;
    while (clients == 1 && offered < 20 * 1024 * 1024 && clock.elapsed() < 20000) {
        QByteArray batch;
        for (int i = 0; i < 64; ++i)
            batch += frame;
        raw->write(batch);
        raw->waitForBytesWritten(20);
        offered += batch.size();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(clients, 0, 5000);
}

VANTOR_TEST_GUILESS_MAIN(TestWebProtocol)
#include "tst_webprotocol.moc"
