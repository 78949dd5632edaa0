// The examples of docs/protocol.md, run against the server: every frame the
// document shows a client sending is sent, and every frame it shows Vantor
// answering must be what comes back, so the document cannot drift from the
// program. The notation is the one the document explains under "How the
// examples are written".

#include "app/AppSettings.h"
#include "server/VantorServer.h"
#include "tests/feed/FeedTestSupport.h"
#include "tests/server/ServerTestClient.h"
#include "tests/support/IsolatedTestMain.h"
#include "tests/support/ServerSources.h"
#include "tests/web/WebSocketTestClient.h"
#include "web/WebDashboard.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebSocket>

namespace {
// The two flags together tell the four arrows apart: "⇒" sets both, "→" sets sent alone, "⇐" sets
// webSocket alone and "←" leaves both false.
struct ExampleLine
{
    bool sent = false;      // "→" or "⇒" (else "←" or "⇐")
    bool webSocket = false; // "⇒" or "⇐": a WebSocket message
    QByteArray bytes;       // decoded
};

// A run of frame lines with no other line between them. The order is that of the document, since
// examples() plays the frames one after the other on a single connection.
struct Example
{
    // Counted from 1, it names the test row and the failure message, so that a failing example can
    // be found in the document.
    int line = 0; // of its first frame in the document
    QString inputFrom = QStringLiteral("any");
    std::vector<ExampleLine> frames;
};

// "\xHH" is the byte HH; everything else stands for itself.
QByteArray decoded(const QString& text)
{
    // The work is done on UTF-8 bytes and not on characters, so an escape can give a byte that is
    // no valid text by itself.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    for (int i = 0; i < utf8.size(); ++i) {
        // Both digits must be there: for "\xc3" at the end i + 3 is the last index and passes,
        // while a cut "\xc" fails the test and is copied as it stands.
        if (utf8[i] == '\\' && i + 3 < utf8.size() && utf8[i + 1] == 'x') {
            bool ok = false;
            const int byte = utf8.mid(i + 2, 2).toInt(&ok, 16);
            // Two characters that are no hexadecimal number fall through, and the backslash is
            // copied like any other byte.
            if (ok) {
                out += char(byte);
                // Together with the loop's own step this passes the four characters of the escape.
                i += 3;
                continue;
            }
        }
        out += utf8[i];
    }
    return out;
}

// Walks the document line by line and gathers runs of frame lines. A file that cannot be opened
// gives an empty list, which examples_data() reports as a failure.
std::vector<Example> examplesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Four blanks, one arrow and one blank, then the frame's text, which may be empty. The blanks
    // after that belong to the frame.
    static const QRegularExpression frameLine(QStringLiteral("^    ([→←⇒⇐]) (.*)$"));
    static const QRegularExpression inputNote(
        QStringLiteral("^<!-- run with input from: (\\S+) -->$"));

    std::vector<Example> examples;
    Example current;
    bool skipNext = false;
    QString inputFrom;
    // Stores the example gathered so far and starts afresh. With no frames it stores nothing, so
    // it can be called at each line of ordinary text.
    const auto close = [&] {
        if (!current.frames.empty())
            examples.push_back(current);
        current = Example();
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = frameLine.match(lines[i]);
        if (match.hasMatch()) {
            if (current.frames.empty()) {
                // The index counts from 0 and the document's lines from 1.
                current.line = i + 1;
                if (!inputFrom.isEmpty())
                    current.inputFrom = inputFrom;
            }
            const QString arrow = match.captured(1);
            // The mark lasts until a line that is no frame, so a block of several frame lines
            // under "not run" is dropped as a whole.
            if (!skipNext)
                current.frames.push_back({arrow == QStringLiteral("→") || arrow == QStringLiteral("⇒"),
                                          arrow == QStringLiteral("⇒") || arrow == QStringLiteral("⇐"),
                                          decoded(match.captured(2))});
            continue;
        }
        // Indented continuation lines belong to the frame before (a long
        // answer shown over several lines is not run).
        if (lines[i].startsWith(QLatin1String("    ")) && !current.frames.empty()) {
            // The frames gathered before go too, the request included, since without its answer
            // the exchange could not be compared. The mark then keeps a frame line straight after
            // this one from starting a new example.
            current.frames.clear();
            skipNext = true;
            continue;
        }
        close();
        // Both notes act on the line right below them: the next line that is no frame, even an
        // empty one, sets them again from its own text.
        skipNext = lines[i].startsWith(QLatin1String("<!-- not run"));
        const QRegularExpressionMatch note = inputNote.match(lines[i]);
        inputFrom = note.hasMatch() ? note.captured(1) : QString();
    }
    // Needed when the text ends on a frame line, with no line after it to close the example.
    close();
    return examples;
}

// The example session: Road Atlanta, as the document's examples show it.
struct ExampleSession
{
    std::shared_ptr<const simlink::Layout> layout;
    std::shared_ptr<const std::string> sessionText = std::make_shared<const std::string>(
        "---\nWeekendInfo:\n TrackName: roadatlanta full\n TrackID: 127\n");
    // Counted up by sample(), so that no two records of a session have the same version.
    std::uint64_t version = 0;

    ExampleSession()
    {
        using feedtest::variable;
        using simlink::VarType;
        auto l = std::make_shared<simlink::Layout>();
        l->header.tickRate = 60;
        // The byte offsets 0, 8, 12 and 16 must agree with the copies in sample(): a double of 8
        // bytes, then three values of 4 bytes.
        l->vars = {variable("SessionTime", VarType::Double, 0, 1, "s", "Seconds since session start"),
                   variable("Speed", VarType::Float, 8, 1, "m/s", "GPS vehicle speed"),
                   variable("RPM", VarType::Float, 12, 1, "revs/min", "Engine rpm"),
                   variable("Gear", VarType::Int, 16, 1, "", "Gear, -1 reverse, 0 neutral")};
        layout = l;
    }

    // A running sample with the values given, the others as in the document.
    std::shared_ptr<const FeedRecord> sample(std::int32_t tick, const QJsonObject& values = {})
    {
        auto r = std::make_shared<FeedRecord>();
        r->version = ++version;
        r->linkOpen = true;
        r->live = true;
        r->tick = tick;
        r->tickRate = 60;
        r->layout = layout;
        r->sessionText = sessionText;
        r->sessionUpdate = 4;
        // 8 + 4 + 4 + 4 bytes, the end of the last variable in the layout.
        r->sample.resize(20);
        // A value the example does not show takes the default given here: with {"Gear":5} the
        // speed is still 43.2 and the time 803.5.
        const double time = values.value("SessionTime").toDouble(803.5);
        const float speed = float(values.value("Speed").toDouble(43.2));
        const float rpm = float(values.value("RPM").toDouble(6120.5));
        const std::int32_t gear = values.value("Gear").toInt(4);
        // The sample is a plain byte buffer, so the values are copied in at their offsets instead
        // of being written through typed pointers.
        std::memcpy(r->sample.data(), &time, 8);
        std::memcpy(r->sample.data() + 8, &speed, 4);
        std::memcpy(r->sample.data() + 12, &rpm, 4);
        std::memcpy(r->sample.data() + 16, &gear, 4);
        return r;
    }
};

// The JSON of a pushed 213 frame or WebSocket sample (it has a tick), or
// nothing for anything else.
QJsonObject pushedJson(const ExampleLine& line)
{
    if (line.webSocket) {
        const QJsonObject message = QJsonDocument::fromJson(line.bytes).object();
        // Other WebSocket messages, such as answers to requests, give an empty object, so
        // examples() publishes no record for them.
        return message.value("type") == QLatin1String("sample") ? message : QJsonObject();
    }
    // "@", six digits and ";" fill bytes 0 to 7, the command with its ";" bytes 8 to 11 and the
    // client id with its ";" bytes 12 to 18, so the payload starts at 19. The test for the tick
    // tells a push from the answer to 213 itself, which has the same code.
    if (line.bytes.mid(8, 4) != "213;" || !line.bytes.mid(19).startsWith("{\"tick\":"))
        return {};
    // 20 is the 19 bytes before the payload and the closing ";".
    return QJsonDocument::fromJson(line.bytes.mid(19, line.bytes.size() - 20)).object();
}

// One connection of an example: a TCP client or a WebSocket.
class ExampleClient
{
public:
    ExampleClient(bool webSocket, quint16 tcpPort, quint16 webPort) : tcp(tcpPort)
    {
        if (!webSocket)
            return;
        // Connected before the socket opens, so that no early message is lost.
        QObject::connect(&web, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { messages << text.toUtf8(); });
        web.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(webPort)));
        webtest::WebSocketTestClient::waitFor(
            [this] { return web.state() == QAbstractSocket::ConnectedState; }, 5000);
        // Set even when the wait ran out: isConnected() then looks at the WebSocket and examples()
        // stops there.
        useWeb = true;
    }
    bool isConnected() const
    {
        return useWeb ? web.state() == QAbstractSocket::ConnectedState : tcp.isConnected();
    }
    void send(const QByteArray& bytes)
    {
        if (useWeb)
            web.sendTextMessage(QString::fromUtf8(bytes));
        else
            tcp.send(bytes);
    }
    QByteArray next()
    {
        if (!useWeb)
            return tcp.readFrame();
        webtest::WebSocketTestClient::waitFor([this] { return !messages.isEmpty(); }, 5000);
        // After a wait in vain the result is empty, which does not match a shown frame. Otherwise
        // the oldest message comes first, as several may have arrived at once.
        return messages.isEmpty() ? QByteArray() : messages.takeFirst();
    }

private:
    ServerTestClient tcp;
    QWebSocket web;
    QList<QByteArray> messages;
    bool useWeb = false;
};

// What the document shows against what came: "LLLLLL" matches any length,
// a trailing "..." any rest.
bool matches(const QByteArray& shown, const QByteArray& received)
{
    QByteArray expected = shown;
    // The six digits received are put in place of the letters, so the rest is still compared byte
    // for byte. This comes before the test for "..." because a shown frame may use both.
    if (expected.startsWith("@LLLLLL;"))
        expected.replace(1, 6, received.mid(1, 6));
    if (expected.endsWith("..."))
        return received.startsWith(expected.left(expected.size() - 3));
    return received == expected;
}
} // namespace

// Needed for a QTest column that holds a whole example.
Q_DECLARE_METATYPE(Example)

class TestProtocolDocument : public QObject
{
    Q_OBJECT

private slots:
    void examples_data()
    {
        QTest::addColumn<Example>("example");
        const std::vector<Example> all = examplesOf(QStringLiteral(VANTOR_PROTOCOL_DOCUMENT));
        // Without this check a moved document or a changed notation would leave no rows, and
        // nothing would be compared.
        QVERIFY2(!all.empty(), "no examples found in " VANTOR_PROTOCOL_DOCUMENT);
        for (const Example& example : all)
            QTest::newRow(qPrintable(QStringLiteral("line %1").arg(example.line))) << example;
    }

    void examples()
    {
        QFETCH(Example, example);
        QObject owner;
        QTemporaryDir dir;
        AppSettings settings(dir.filePath("vantor.ini"), &owner);
        settings.setInputFrom(example.inputFrom);
        feedtest::ManualFeed feed;
        ExampleSession session;
        // Published before the servers start, so that the first request already meets a running
        // simulator with known variables.
        feed.publish(session.sample(48213));
        testsupport::StoreSources sources(settings, &feed);
        // Settings, feed and servers are new for each example, so a subscription or a connection
        // of one cannot show up in the next.
        VantorServer server(sources.sources(), nullptr);
        server.setListenAddress(QHostAddress::LocalHost);
        // Port 0 lets the system choose a free port, which serverPort() tells afterwards, so tests
        // running side by side do not collide.
        server.start(quint16(0));
        QVERIFY(server.isListening());
        WebDashboard dashboard(sources.sources(), nullptr);
        dashboard.setListenAddress(QHostAddress::LocalHost);
        QVERIFY(dashboard.start(0));

        // The first frame's arrow decides the transport of the whole example. There is a first
        // frame, since examplesOf() stores no example without one.
        ExampleClient client(example.frames.front().webSocket, server.serverPort(),
                             dashboard.port());
        QVERIFY(client.isConnected());
        for (const ExampleLine& frame : example.frames) {
            if (frame.sent) {
                client.send(frame.bytes);
                continue;
            }
            const QJsonObject shown = pushedJson(frame);
            // A push needs a new sample, so the record with the tick and the values shown is
            // published just before the push is awaited. Publishing earlier would put pushes
            // between the answers.
            if (!shown.isEmpty())
                feed.publish(
                    session.sample(shown.value("tick").toInt(), shown.value("values").toObject()));
            const QByteArray received = client.next();
            QVERIFY2(matches(frame.bytes, received),
                     qPrintable(QStringLiteral("line %1\n   shown:    %2\n   received: %3")
                                    .arg(example.line)
                                    .arg(QString::fromUtf8(frame.bytes))
                                    .arg(QString::fromUtf8(received))));
        }
    }
};

VANTOR_TEST_MAIN(TestProtocolDocument)
#include "tst_protocoldocument.moc"
