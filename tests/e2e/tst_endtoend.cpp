// The whole road on one X display: vantor-sim replays a recording and opens
// the simulator's window, vantor finds it, links and serves, and
// vantor-client asks. Keys are checked where the X server delivers them.

#include "platform/Desktop.h"
#include "tests/e2e/ProgramHarness.h"
#include "tests/support/Fixtures.h"
#include "tests/support/IsolatedTestMain.h"

#include <X11/Xlib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

using e2e::Child;
using e2e::ClientRun;
using e2e::pollUntil;
using e2e::runClient;

namespace {
// Has to equal the title vantor-sim gives its window, as the window is looked up by it.
const char* const SimulatorTitle = "iRacing.com Simulator";

// A record's values of the Red Bull Ring recording: fuel starts at 60 l and
// falls slightly; the session time runs from 932.0 to 938.49 s.
constexpr double FuelHigh = 60.0;
constexpr double FuelLow = 59.99;
constexpr double SessionTimeFirst = 932.0;
constexpr double SessionTimeLast = 938.49;

// Xlib's default handler ends the process on such an error. The handler is set for the whole
// process, not just for this connection.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0; // a window that went away meanwhile is no failure here
}

// The test's own X connection: moves the keyboard focus and owns a window
// that can take it from the simulator.
class FocusControl
{
public:
    // Without a display the object stays unusable: callers check isValid() first, as the methods
    // that talk to the server do not.
    FocusControl() : display(XOpenDisplay(nullptr))
    {
        if (!display)
            return;
        XSetErrorHandler(ignoreXErrors);
        const Window root = DefaultRootWindow(display);
        other = XCreateSimpleWindow(display, root, 700, 600, 200, 100, 0, 0, 0);
        XStoreName(display, other, "vantor end-to-end: another program");
        // Keys sent to this window are reported only because of this mask. A ClientMessage has no
        // mask of its own, so the broadcast needs none.
        XSelectInput(display, other, KeyPressMask | KeyReleaseMask);
        XMapWindow(display, other);
        // Waits until the server has handled the requests, so the window exists for other
        // connections too.
        XSync(display, False);
    }
    ~FocusControl()
    {
        if (!display)
            return;
        XDestroyWindow(display, other);
        XCloseDisplay(display);
    }

    bool isValid() const { return display != nullptr; }
    Window otherWindow() const { return other; }

    // False as well for a window that no longer exists: the call then returns 0 and the error goes
    // to ignoreXErrors().
    bool isViewable(Window window)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    // Waits for the window to be viewable first, because the server refuses the focus to any other
    // window and ignoreXErrors() would hide that. The focus is then read back, so true means that
    // it really moved.
    bool focus(Window window)
    {
        if (!pollUntil([&] { return isViewable(window); }, 5000))
            return false;
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        return focused == window;
    }

    // Reads this connection's events until the simulator's broadcast
    // message reaches the test's own window; false after timeoutMs. Counts
    // the key events that came before it.
    bool readUntilBroadcast(int* keyEvents, int timeoutMs = 5000)
    {
        // Atoms are shared by all connections of a server, so this number equals the sender's for
        // the same name. False creates the atom if nobody has used it yet.
        const Atom broadcast = XInternAtom(display, "IRSDK_BROADCASTMSG", False);
        *keyEvents = 0;
        bool seen = false;
        pollUntil(
            [&] {
                // XPending() keeps XNextEvent() from blocking on an empty queue. The loop stops
                // right at the broadcast, so keys that come after it stay in the queue and are not
                // counted.
                while (!seen && XPending(display) > 0) {
                    XEvent event;
                    XNextEvent(display, &event);
                    if (event.type == KeyPress || event.type == KeyRelease)
                        ++*keyEvents;
                    if (event.type == ClientMessage && event.xclient.message_type == broadcast)
                        seen = true;
                }
                return seen;
            },
            timeoutMs);
        return seen;
    }

private:
    Display* display;
    Window other = 0;
};

// A missing key, a value that is no number and a failed client run all give -1000, which lies
// outside every range tested here.
double telemetryValue(const QJsonObject& telemetry, const char* key)
{
    return telemetry.value(QLatin1String(key)).toDouble(-1000.0);
}
} // namespace

// The slots share one running chain of programs, started in initTestCase() and used in the order
// of declaration. Tests that need the link wait for it themselves. folders is declared first and
// so destroyed last, after the programs that use it.
class TestEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<e2e::UserFolders> folders;
    std::unique_ptr<Child> sim;
    std::unique_ptr<Child> vantor;
    std::unique_ptr<FocusControl> focus;
    std::unique_ptr<platform::Desktop> desktop;
    quint16 port = 0;
    quint16 webPort = 0;

    platform::WindowId simulatorWindow() { return desktop->findTopLevelWindow(SimulatorTitle); }

    // Vantor has linked once a client gets values of the recording. Each
    // vantor-client run is a connection of its own, which gets the values
    // of the moment it connects.
    bool waitForLinked()
    {
        // Before the link the fuel is 0, and a failed run gives -1000, so only a value of the
        // recording ends the wait.
        return pollUntil(
            [this] {
                return telemetryValue(runClient(port, {"telemetry"}).json(), "FuelLevel") > 0.0;
            },
            10000, 100);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X display (run under Xvfb)");
        folders = std::make_unique<e2e::UserFolders>();
        QVERIFY(folders->isValid());
        const QProcessEnvironment env = folders->environment();
        const QString documents = folders->path("documents");

        {
            // Has to finish before vantor starts, which is given this folder as its documents.
            QProcess prepare;
            prepare.setProcessEnvironment(env);
            prepare.start(QStringLiteral(VANTOR_SIM_EXE), {"--prepare-documents", documents});
            QVERIFY(prepare.waitForFinished(10000));
            QCOMPARE(prepare.exitCode(), 0);
        }
        QVERIFY(QFile::exists(documents + "/app.ini"));

        sim = std::make_unique<Child>(
            QStringLiteral(VANTOR_SIM_EXE),
            QStringList{"--replay", testsupport::fixturesFolder() + "/redbullring-testing.ibt"},
            env);
        // Child does not report a failed start, so this line of output is the proof that the
        // simulator runs and has its window.
        QVERIFY2(sim->waitForOutput("is open"), sim->errors().constData());

        port = e2e::freePort();
        QVERIFY(port);
        // Nothing listens on the first port yet, so the second call could return the same one; the
        // check below rules that out.
        webPort = e2e::freePort();
        QVERIFY(webPort && webPort != port);
        QVERIFY(folders->writeSettings(port, documents, webPort));
        vantor = std::make_unique<Child>(QStringLiteral(VANTOR_EXE), QStringList(), env);
        QVERIFY2(e2e::waitForListening(port), vantor->errors().constData());

        focus = std::make_unique<FocusControl>();
        QVERIFY(focus->isValid());
        desktop = platform::createDesktop();
        QVERIFY(simulatorWindow() != 0);
    }

    void cleanupTestCase()
    {
        // Each reset ends its program and waits for it, vantor before the simulator it is linked
        // to.
        vantor.reset();
        sim.reset();
        focus.reset();
    }

    void telemetryCarriesTheRecordingsValues()
    {
        QVERIFY(waitForLinked());
        // The replay runs on between the requests, so the values are checked against the
        // recording's range and not for equality.
        for (int i = 0; i < 3; ++i) {
            const ClientRun run = runClient(port, {"telemetry"});
            QCOMPARE(run.exitCode, 0);
            const QJsonObject telemetry = run.json();
            const double fuel = telemetryValue(telemetry, "FuelLevel");
            const double time = telemetryValue(telemetry, "SessionTimeSinceStarted");
            QVERIFY2(fuel >= FuelLow && fuel <= FuelHigh, run.out.constData());
            QVERIFY2(time >= SessionTimeFirst && time <= SessionTimeLast, run.out.constData());
            QVERIFY(telemetry.value("IsOnTrack").toBool());
            QTest::qWait(100);
        }
    }

    void sessionIsTheRecordingsTrack()
    {
        QJsonObject session;
        // "n/a" is the name served before any session text is known, which may still be so after
        // the link is up.
        QVERIFY(pollUntil(
            [&] {
                session = runClient(port, {"session"}).json();
                return session.value("WI.Trackname").toString() != QLatin1String("n/a");
            },
            10000, 100));
        QCOMPARE(session.value("WI.Trackname").toString(), QStringLiteral("spielberg gp"));
    }

    // The race record of the recording: its track from the parsed session
    // text, the player's car with its driver and the fuel of the recording.
    void raceRecordIsServed()
    {
        QJsonObject race;
        // Waits for the track's name too, as the state alone does not show that the session text
        // has been parsed.
        QVERIFY(pollUntil(
            [&] {
                race = runClient(port, {"race"}).json();
                return race.value("state").toString() == QLatin1String("running") &&
                       race.value("track").toObject().value("name").isString();
            },
            10000, 100));
        QCOMPARE(race.value("track").toObject().value("name").toString(), QStringLiteral("Red Bull Ring"));
        QCOMPARE(race.value("track").toObject().value("length").toDouble(), 4280.0);
        const QJsonArray cars = race.value("cars").toArray();
        QCOMPARE(cars.size(), 1);
        QCOMPARE(cars[0].toObject().value("name").toString(), QStringLiteral("George v Rensburg"));
        QCOMPARE(cars[0].toObject().value("number").toString(), QStringLiteral("64"));
        const double fuel = race.value("fuel").toObject().value("level").toDouble();
        QVERIFY2(fuel >= FuelLow && fuel <= FuelHigh, qPrintable(QString::number(fuel)));
        // The key has to be there with the value null: for a missing key isNull() would be false.
        QVERIFY(race.value("fuel").toObject().value("perLap").isNull());
    }

    // The dashboard's WebSocket: the race kind once, then pushed.
    void raceOverTheWebSocket()
    {
        QWebSocket socket;
        QList<QJsonObject> messages;
        connect(&socket, &QWebSocket::textMessageReceived, &socket, [&](const QString& text) {
            messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        // Opens again only after an attempt has failed, leaving one under way alone. The waits
        // inside pollUntil() run the event loop, without which the socket would neither connect
        // nor deliver messages.
        QVERIFY(pollUntil(
            [&] {
                if (socket.state() == QAbstractSocket::UnconnectedState)
                    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(webPort)));
                return socket.state() == QAbstractSocket::ConnectedState;
            },
            10000, 50));
        socket.sendTextMessage(QStringLiteral(R"({"race": true})"));
        QVERIFY(pollUntil([&] { return !messages.isEmpty(); }, 5000, 10));
        QCOMPARE(messages[0].value("type").toString(), QStringLiteral("race"));
        QCOMPARE(messages[0].value("state").toString(), QStringLiteral("running"));
        QCOMPARE(messages[0].value("track").toObject().value("name").toString(), QStringLiteral("Red Bull Ring"));

        socket.sendTextMessage(QStringLiteral(R"({"subscribe": {"race": true, "hz": 10}})"));
        // Five are the single answer from before, the "ok" for the subscription and three pushed
        // records. More may have arrived, so the loop below runs to the actual size.
        QVERIFY(pollUntil([&] { return messages.size() >= 5; }, 5000, 10));
        QCOMPARE(messages[1].value("type").toString(), QStringLiteral("ok"));
        for (int i = 2; i < messages.size(); ++i)
            QCOMPARE(messages[i].value("type").toString(), QStringLiteral("race"));
        socket.close();
    }

    // 219: the answer, then the records pushed, each a whole race record.
    void raceSubscriptionPushes()
    {
        const ClientRun run = runClient(port, {"race", "10", "--count", "3"});
        QCOMPARE(run.exitCode, 0);
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        // One line for the answer and three for the records asked for with --count.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value("hz").toInt(), 10);
        std::int64_t lastTick = -1;
        for (int i = 1; i < lines.size(); ++i) {
            const QJsonObject race = QJsonDocument::fromJson(lines[i]).object();
            QCOMPARE(race.value("state").toString(), QStringLiteral("running"));
            // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53. Only
            // a change from the record before is required, not a higher tick.
            const std::int64_t tick = static_cast<std::int64_t>(race.value("tick").toDouble());
            QVERIFY2(tick != lastTick, lines[i].constData());
            lastTick = tick;
        }
    }

    void serverNameAndAutoChatTexts()
    {
        QCOMPARE(runClient(port, {"server-name"}).out, QByteArray("vantor"));

        const ClientRun run = runClient(port, {"autochat"});
        QCOMPARE(run.exitCode, 0);
        const QList<QByteArray> texts = run.out.split('|');
        // Empty texts between two bars count as well, so the indexes below are fixed places in the
        // list.
        QCOMPARE(texts.size(), 15);
        QCOMPARE(texts.at(0), QByteArray("Pitting this lap$"));
        QCOMPARE(texts.at(2), QByteArray("Coming through on your left$"));
        QCOMPARE(texts.at(9), QByteArray("Hold your line please"));
        QCOMPARE(texts.at(14), QByteArray("GG$"));
    }

    void macroReachesTheSimulator()
    {
        QVERIFY(waitForLinked());
        // output() returns everything since the start, so the search begins at the length reached
        // before the request; otherwise an older line could match.
        const int from = sim->output().size();
        const ClientRun run = runClient(port, {"macro", "3"});
        QCOMPARE(run.out, QByteArray("Button ok"));
        // The simulator counts macros from 0: macro 3 arrives as arg2=2, and macro 1 further below
        // as arg2=0.
        QVERIFY2(sim->waitForOutput("broadcast kind=8 arg1=0 arg2=2", from, 5000),
                 sim->output().mid(from).constData());
    }

    void keyReachesTheFocusedSimulator()
    {
        QVERIFY(waitForLinked());
        QVERIFY(focus->focus(Window(simulatorWindow())));
        const int from = sim->output().size();
        // The window notes the focus once a second: ask until it has.
        QVERIFY2(pollUntil(
                     [&] {
                         // Each round sends the key again, so the output may hold several presses;
                         // the order is checked on the first of each.
                         runClient(port, {"key", "13"});
                         return sim->output().indexOf("key up vk=13", from) >= 0;
                     },
                     5000, 100),
                 sim->output().mid(from).constData());
        const QByteArray seen = sim->output().mid(from);
        QVERIFY(seen.indexOf("key down vk=13") >= 0);
        QVERIFY(seen.indexOf("key down vk=13") < seen.indexOf("key up vk=13"));
    }

    // With another window in front, no key is synthesised at all: neither
    // the simulator nor that window gets one. The broadcast of a macro that
    // follows the key request tells when everything before it has arrived.
    void noKeyWhileAnotherWindowHasTheFocus()
    {
        QVERIFY(waitForLinked());
        QVERIFY(focus->focus(focus->otherWindow()));
        // Makes sure that the platform code sees the same window in front as the X server does.
        QCOMPARE(desktop->foregroundWindow(), platform::WindowId(focus->otherWindow()));
        int discarded = 0;
        // With a limit of 0 the queue is still read once, as pollUntil() tries before it looks at
        // the clock. A broadcast left from an earlier macro would otherwise end the later read too
        // soon.
        focus->readUntilBroadcast(&discarded, 0); // drop what came before

        const int from = sim->output().size();
        // The reply is the same whether or not a key is sent, so only the events can show that
        // none was.
        QCOMPARE(runClient(port, {"key", "13"}).out, QByteArray("KEY OK"));
        QCOMPARE(runClient(port, {"macro", "1"}).out, QByteArray("Button ok"));

        int keyEvents = -1;
        QVERIFY(focus->readUntilBroadcast(&keyEvents));
        QCOMPARE(keyEvents, 0);
        // Has to come before the check for keys: until the broadcast is in the output, a missing
        // key line could just be late.
        QVERIFY(sim->waitForOutput("broadcast kind=8 arg1=0 arg2=0", from, 5000));
        QCOMPARE(sim->output().indexOf("key ", from), -1);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
