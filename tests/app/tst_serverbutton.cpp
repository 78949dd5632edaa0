// The window's server: the start/stop button, the client label, closing
// with clients connected, and the clients' requests reaching the simulator
// through a real server on loopback.

#include "tests/support/IsolatedTestMain.h"
#include "tests/server/ServerTestClient.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/web/WebSocketTestClient.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPointer>

using apptest::ScriptedLink;
using apptest::ScriptedWindow;
using webtest::WebSocketTestClient;

// Drives a whole window through its widgets and talks to the servers it starts over real loopback
// sockets. Most tests follow one path: store settings, build the window, start the server by its
// button, then send frames and compare the replies, the labels and the log. What reaches the
// simulator is read from the scripted link and the fake desktop, which record broadcasts and key
// input. Settings have to be stored before the window is built, and a monitor tick has to come
// before requests that are expected to reach the simulator.
Q_DECLARE_METATYPE(QList<int>)

namespace {
// Splitting an empty string would give a list with one empty entry, so an empty log is handled
// apart and counts as no lines.
QStringList logLines(const ScriptedWindow& w)
{
    const QString text = w.child<QPlainTextEdit>("plainTextEdit_debug")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}

// The server's address and port and the paths are fixed while it runs; who
// may send input stays open to change.
bool settingsEditable(const ScriptedWindow& w, bool editable)
{
    for (const char* name : {"comboBox_netinterfaces", "lineEdit_ip", "lineEdit_port",
                             "groupBox_paths"})
        if (w.child(name)->isEnabled() != editable)
            return false;
    // Required for either value of the argument: the input choice must be enabled whether the
    // server runs or not.
    return w.child("comboBox_inputfrom")->isEnabled();
}

bool groupBoxesEnabled(const ScriptedWindow& w)
{
    return settingsEditable(w, true);
}

// Not the opposite of the check above: when only some of the controls are disabled, both return
// false.
bool groupBoxesDisabled(const ScriptedWindow& w)
{
    return settingsEditable(w, false);
}

void setPortText(ScriptedWindow& w, const QString& text)
{
    w.child<QLineEdit>("lineEdit_port")->setText(text);
}

// The input setting as the window left it in the store.
QString storedInputFrom()
{
    // The lambda only copies the value out, so reading it this way leaves the setting as it was.
    QString text;
    apptest::editSettings([&](AppSettings& s) { text = s.inputFrom(); });
    return text;
}

// Lets the relayed signals and deferred deletions of a moment ago arrive.
void settle()
{
    turnEventLoop(50);
}
} // namespace

class TestServerButton : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row, so no row sees the settings
    // stored by an earlier one.
    void init() { apptest::removeSettingsFile(); }

    void startAndStop_data()
    {
        QTest::addColumn<QString>("portText"); // "free" and "taken": a port found by the test
        QTest::addColumn<bool>("listens");
        QTest::addColumn<QString>("logPrefix");

        QTest::newRow("free port") << "free" << true << "(Server) - Listening to port ";
        QTest::newRow("port another program holds")
            << "taken" << false << "(Server) - Could not start server";
        QTest::newRow("not a number") << "abc" << false << "(Server) - Could not start server";
        QTest::newRow("zero") << "0" << false << "(Server) - Could not start server";
        QTest::newRow("above 65535") << "70000" << false << "(Server) - Could not start server";
        QTest::newRow("empty") << "" << false << "(Server) - Could not start server";
    }

    // Clicks start, stop and start again for each port text. A failed start still creates a server
    // object and turns the button to "Stop Server", so both kinds of row go through the same
    // clicks and differ in whether the server listens and in what is logged.
    void startAndStop()
    {
        QFETCH(QString, portText);
        QFETCH(bool, listens);
        QFETCH(QString, logPrefix);

        ScriptedWindow w;
        QTcpServer holder;
        QString text = portText;
        if (portText == "free") {
            text = QString::number(apptest::freePort());
        } else if (portText == "taken") {
            // The holder lives to the end of the function, so the port is still taken at the
            // second start and that one fails too.
            QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
            text = QString::number(holder.serverPort());
        }
        setPortText(w, text);
        QCOMPARE(w.serverButton()->text(), QStringLiteral("Start Server"));
        QVERIFY(groupBoxesEnabled(w));

        w.serverButton()->click();
        // A QPointer becomes null when the object is deleted, which lets the test see the first
        // server go after the window has let go of it.
        QPointer<VantorServer> first = w.server();
        QVERIFY(first);
        QCOMPARE(first->parent(), w.window.get());
        QCOMPARE(first->isListening(), listens);
        QCOMPARE(w.serverButton()->text(), QStringLiteral("Stop Server"));
        QVERIFY(groupBoxesDisabled(w));
        const QStringList log = logLines(w);
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().startsWith(logPrefix), qPrintable(log.first()));
        // A listening server logs the prefix followed by the port. A refused text must be quoted
        // in the reason, for example 70000, and an empty one shows as a pair of quotation marks.
        // For the taken port only the prefix is checked.
        if (listens)
            QCOMPARE(log.first(), logPrefix + text);
        else if (portText != "taken")
            QVERIFY2(log.first().contains(text.isEmpty() ? QStringLiteral("\"\"") : text),
                     qPrintable(log.first())); // and why

        w.serverButton()->click();
        QCOMPARE(w.serverButton()->text(), QStringLiteral("Start Server"));
        QVERIFY(groupBoxesEnabled(w));
        QTRY_VERIFY(!first); // handed to deleteLater
        QVERIFY(!w.server());

        // A new server, on the same port once more when it was free.
        w.serverButton()->click();
        QVERIFY(w.server());
        QCOMPARE(w.server()->isListening(), listens);
        QCOMPARE(w.serverButton()->text(), QStringLiteral("Stop Server"));
        // The same line again, merged into the first with a count.
        QCOMPARE(logLines(w), QStringList{log.first() + QStringLiteral(" (2 times)")});
    }

    void dashboardFollowsTheServerButton_data()
    {
        QTest::addColumn<bool>("portFree");
        QTest::newRow("free port") << true;
        QTest::newRow("port another program holds") << false;
    }

    // The dashboard has a port of its own, so it can fail while the main server starts: in the row
    // with the taken port startServer must still succeed, and only the second log line differs.
    void dashboardFollowsTheServerButton()
    {
        QFETCH(bool, portFree);
        QTcpServer holder;
        // Port 0 lets the system pick a free port. Closing the holder frees that port for the
        // dashboard; leaving it open makes the dashboard's start fail.
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        const quint16 webPort = holder.serverPort();
        if (portFree)
            holder.close();
        apptest::editSettings([&](AppSettings& s) { s.setWebPort(webPort); });

        ScriptedWindow w(true);
        const QString url = QStringLiteral("http://%1:%2/")
                                .arg(w.child<QLineEdit>("lineEdit_ip")->text())
                                .arg(webPort);
        // The link is expected in the label before the server has been started, so the web port
        // must already be stored when the window is built.
        QVERIFY2(w.text("label_dashboard").contains(QStringLiteral("href=\"%1\"").arg(url)),
                 qPrintable(w.text("label_dashboard")));
        QVERIFY(w.startServer());
        const QStringList log = logLines(w);
        QCOMPARE(log.size(), 2);
        if (portFree) {
            QCOMPARE(log.last(), QStringLiteral("(Web) - Dashboard at ") + url);
            QTcpSocket browser;
            browser.connectToHost(QHostAddress::LocalHost, webPort);
            QVERIFY(browser.waitForConnected(5000));
            browser.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
            // The event loop turns between the tries, and the answer may arrive during such a
            // turn. waitForReadyRead would then wait for further data, so bytes already received
            // count as well.
            QTRY_VERIFY_WITH_TIMEOUT(browser.waitForReadyRead(50) || browser.bytesAvailable(), 5000);
            QVERIFY(browser.readAll().startsWith("HTTP/1.1 200 OK"));
        } else {
            QVERIFY2(log.last().startsWith(QStringLiteral("(Web) - Could not start the dashboard "
                                                          "on port %1: ")
                                               .arg(webPort)),
                     qPrintable(log.last()));
        }

        w.serverButton()->click(); // stops both
        // Checked only in this row, because in the other one the holder still listens on the port
        // and would accept the connection.
        if (portFree) {
            QTcpSocket late;
            late.connectToHost(QHostAddress::LocalHost, webPort);
            QVERIFY(!late.waitForConnected(2000));
        }
    }

    // Without a listening server the dashboard stays off too: a failed
    // start leaves nothing listening.
    void dashboardStaysOffWhenTheServerCannotListen_data()
    {
        QTest::addColumn<QString>("portText"); // "taken": a port another program holds
        QTest::newRow("zero") << "0";
        QTest::newRow("not a number") << "abc";
        QTest::newRow("port another program holds") << "taken";
    }

    // The web port is free in every row, so a refused connection to it comes from the main
    // server's failure and not from a clash on the dashboard's own port.
    void dashboardStaysOffWhenTheServerCannotListen()
    {
        QFETCH(QString, portText);
        const quint16 webPort = apptest::freePort();
        apptest::editSettings([&](AppSettings& s) { s.setWebPort(webPort); });
        QTcpServer holder;
        if (portText == "taken") {
            QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
            portText = QString::number(holder.serverPort());
        }

        ScriptedWindow w(true);
        setPortText(w, portText);
        w.serverButton()->click();
        QVERIFY(w.server());
        QVERIFY(!w.server()->isListening());
        const QStringList log = logLines(w);
        // The one line is the main server's failure, so the dashboard has logged neither a start
        // nor an error.
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().startsWith("(Server) - Could not start server"), qPrintable(log.first()));

        QTcpSocket browser;
        browser.connectToHost(QHostAddress::LocalHost, webPort);
        QVERIFY(!browser.waitForConnected(2000));
    }

    // Follows the count up to three, down by one when a client leaves, and back to nothing when
    // the server stops. It then starts a second server to show that the count begins again.
    void clientLabelFollowsTheConnections()
    {
        ScriptedWindow w;
        const quint16 port = w.startServer();
        QVERIFY(port);
        QCOMPARE(w.text("labelClient"), QStringLiteral("client not connected"));

        std::vector<std::unique_ptr<ServerTestClient>> clients;
        for (const char* expected :
             {"1 client connected", "2 clients connected", "3 clients connected"}) {
            clients.push_back(std::make_unique<ServerTestClient>(port));
            QVERIFY(clients.back()->isConnected());
            // Waits for each count before the next client connects, so the singular and the plural
            // texts are each seen in turn.
            QTRY_COMPARE(w.text("labelClient"), QLatin1String(expected));
        }
        QVERIFY(logLines(w).filter("(Server) - Connecting... ").size() == 3);

        clients.front()->close();
        QTRY_COMPARE(w.text("labelClient"), QStringLiteral("2 clients connected"));

        // Stopping closes the others' connections and resets the label.
        w.serverButton()->click();
        // Compared at once, without waiting: the click itself must reset the label, before the
        // clients notice that they were closed.
        QCOMPARE(w.text("labelClient"), QStringLiteral("client not connected"));
        // Starts at 1 because client 0 has already closed its own connection.
        for (std::size_t i = 1; i < clients.size(); ++i)
            QVERIFY(clients[i]->waitForClosed());

        // The port is free again for the next server.
        settle();
        w.serverButton()->click();
        QVERIFY(w.server()->isListening());
        QCOMPARE(w.server()->serverPort(), port);
        ServerTestClient again(port);
        QVERIFY(again.isConnected());
        // One and not more: clients of the stopped server must not be counted for the new one.
        QTRY_COMPARE(w.text("labelClient"), QStringLiteral("1 client connected"));
    }

    // The window closes while clients are connected, one of them in the
    // middle of a frame: the settings are stored, every client sees its
    // connection closed, and nothing is left running.
    void closingWithClientsConnected()
    {
        // Held by pointer so that the test can destroy the window while the clients live on and
        // can report what they saw.
        auto w = std::make_unique<ScriptedWindow>();
        const quint16 port = w->startServer();
        QVERIFY(port);
        ServerTestClient idle(port);
        ServerTestClient midFrame(port);
        QVERIFY(idle.isConnected() && midFrame.isConnected());
        QTRY_COMPARE(w->text("labelClient"), QStringLiteral("2 clients connected"));
        // The header announces 12 bytes and only the 2 bytes "20" follow, so the server is left
        // waiting for the other 10.
        midFrame.send("@000012;20");
        idle.send("@000012;202;000001;;");
        // The reply shows that the unfinished frame on one connection does not hold up the other.
        // Its length is counted after the header: "202;000001;vantor;" is 18 bytes.
        QCOMPARE(idle.readFrame(), QByteArray("@000018;202;000001;vantor;"));

        QVERIFY(w->window->close());
        // Checked before the window is destroyed, so it is the closing of the window that closes
        // the link, and just once.
        QCOMPARE(w->link.closes, 1);
        w.reset(); // the window goes, and its server with it

        QVERIFY(idle.waitForClosed());
        QVERIFY(midFrame.waitForClosed());
        QObject owner;
        // A new settings object reads what the window left in the store, here the port it served
        // on.
        AppSettings stored(&owner);
        QCOMPARE(stored.port(), port);

        // The listening socket went with the server.
        QTcpServer reuse;
        QVERIFY(reuse.listen(QHostAddress::LocalHost, port));
    }

    // A client's macro and key requests, through the real server, reach the
    // link's broadcast and the desktop's key input as the last monitor tick
    // allows; each reply comes first.
    void requestsReachTheSimulator_data()
    {
        QTest::addColumn<QString>("tick"); // "front", "back", "none"
        QTest::addColumn<bool>("focusMovedAway");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<int>>("broadcast"); // kind, arg1, arg2 or empty
        QTest::addColumn<QList<int>>("keys");      // virtual keys, down then up

        const QByteArray buttonOk = "@000021;206;000001;Button ok;";
        const QByteArray keyOk = "@000018;209;000001;KEY OK;";
        // The last broadcast value is the macro number less one: macro 3 gives 2, macro 1 gives 0
        // and macro 15 gives 14.
        QTest::newRow("macro 3 while linked")
            << "front" << false << QByteArray("@000013;206;000001;3;") << buttonOk
            << QList<int>{8, 0, 2} << QList<int>();
        QTest::newRow("macro 1 with the simulator behind")
            << "back" << false << QByteArray("@000013;206;000001;1;") << buttonOk
            << QList<int>{8, 0, 0} << QList<int>();
        QTest::newRow("macro 15") << "front" << false << QByteArray("@000014;206;000001;15;")
                                  << buttonOk << QList<int>{8, 0, 14} << QList<int>();
        // 16 and 0 lie just outside the macros that are passed on, 1 to 15. The client still gets
        // "Button ok;", so the reply says nothing about whether a broadcast was sent.
        QTest::newRow("macro 16") << "front" << false << QByteArray("@000014;206;000001;16;")
                                  << buttonOk << QList<int>() << QList<int>();
        QTest::newRow("macro 0") << "front" << false << QByteArray("@000013;206;000001;0;")
                                 << buttonOk << QList<int>() << QList<int>();
        QTest::newRow("macro 3 before any tick")
            << "none" << false << QByteArray("@000013;206;000001;3;") << buttonOk << QList<int>()
            << QList<int>();
        // A key press is two inputs with the same virtual key, down and up, hence 13 twice.
        QTest::newRow("key 13 with the simulator in front")
            << "front" << false << QByteArray("@000014;209;000001;13;") << keyOk << QList<int>()
            << QList<int>{13, 13};
        // 65601 is 65536 + 65, so 65 remains.
        QTest::newRow("key above 65535 keeps its low 16 bits")
            << "front" << false << QByteArray("@000017;209;000001;65601;") << keyOk << QList<int>()
            << QList<int>{65, 65};
        // Unlike macros, keys need the simulator in front: with it behind, macro 1 above is still
        // broadcast while this key is dropped.
        QTest::newRow("key 13 with the simulator behind")
            << "back" << false << QByteArray("@000014;209;000001;13;") << keyOk << QList<int>()
            << QList<int>();
        // The tick saw the simulator in front, yet nothing may be typed, so the foreground window
        // has to be looked at again when the key is sent.
        QTest::newRow("key 13 after the focus moved away since the tick")
            << "front" << true << QByteArray("@000014;209;000001;13;") << keyOk << QList<int>()
            << QList<int>();
        QTest::newRow("key 13 before any tick")
            << "none" << false << QByteArray("@000014;209;000001;13;") << keyOk << QList<int>()
            << QList<int>();

        const QByteArray pitOk = "@000018;215;000001;PIT OK;";
        const QByteArray broadcastOk = "@000024;216;000001;BROADCAST OK;";
        // The command word becomes the second value and its number the third: "fuel 20" gives 2
        // and 20, while "clear" gives 0 and 0.
        QTest::newRow("pit fuel 20 while linked")
            << "front" << false << QByteArray("@000019;215;000001;fuel 20;") << pitOk
            << QList<int>{9, 2, 20} << QList<int>();
        QTest::newRow("pit clear with the simulator behind")
            << "back" << false << QByteArray("@000017;215;000001;clear;") << pitOk
            << QList<int>{9, 0, 0} << QList<int>();
        QTest::newRow("pit fuel 20 before any tick")
            << "none" << false << QByteArray("@000019;215;000001;fuel 20;") << pitOk
            << QList<int>() << QList<int>();
        // The three numbers of the request are passed on unchanged, as 10, 1 and 0.
        QTest::newRow("broadcast 10 1 0 while linked")
            << "front" << false << QByteArray("@000018;216;000001;10;1;0;") << broadcastOk
            << QList<int>{10, 1, 0} << QList<int>();
        QTest::newRow("broadcast video capture while linked")
            << "front" << false << QByteArray("@000018;216;000001;13;0;0;") << broadcastOk
            << QList<int>{13, 0, 0} << QList<int>();
        QTest::newRow("broadcast before any tick")
            << "none" << false << QByteArray("@000018;216;000001;10;1;0;") << broadcastOk
            << QList<int>() << QList<int>();
    }

    // The window's input setting: what the combo box offers and shows for
    // each stored value, and a choice made while the server runs applies to
    // the client's next request.
    void inputFromChoices_data()
    {
        QTest::addColumn<QString>("stored"); // empty: never set
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("shown");

        const QStringList fixed = {"Any device", "This PC only", "No device"};
        // A null string, which the test tells apart from a stored text by isNull; nothing is
        // written to the settings for this row.
        QTest::newRow("first run") << QString() << fixed << "Any device";
        QTest::newRow("local") << "local" << fixed << "This PC only";
        QTest::newRow("none") << "none" << fixed << "No device";
        // A valid list has no fixed entry of its own, so it is added as a fourth item and
        // selected.
        QTest::newRow("a list")
            << "192.168.1.20, 192.168.1.0/24" << fixed + QStringList{"192.168.1.20, 192.168.1.0/24"}
            << "192.168.1.20, 192.168.1.0/24";
        // "phone" makes the whole list invalid, even though the first entry is a good address. The
        // text is not offered as an item.
        QTest::newRow("a broken list shows as this PC only")
            << "192.168.1.20, phone" << fixed << "This PC only";
    }

    void inputFromChoices()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, items);
        QFETCH(QString, shown);
        if (!stored.isNull())
            apptest::editSettings([&](AppSettings& s) { s.setInputFrom(stored); });

        ScriptedWindow w;
        auto* box = w.child<QComboBox>("comboBox_inputfrom");
        QStringList offered;
        for (int i = 0; i < box->count(); ++i)
            offered << box->itemText(i);
        QCOMPARE(offered, items);
        QCOMPARE(box->currentText(), shown);
        // Showing it stored nothing: a broken list stays as it was.
        QCOMPARE(storedInputFrom(), stored.isNull() ? QStringLiteral("any") : stored);
    }

    // One client stays connected while the setting goes from any device to none and then to this
    // PC only. Each request has its own number, repeated in the reply, so every answer can be
    // matched to the setting in force when it was sent.
    void inputFromChangedWhileServing()
    {
        ScriptedWindow w;
        w.desktop.showSimulator(true);
        // Without this tick the pit commands would be answered but not broadcast, and the count at
        // the end would be 0.
        w.monitorTick();
        const quint16 port = w.startServer();
        QVERIFY(port);
        auto* box = w.child<QComboBox>("comboBox_inputfrom");
        QVERIFY(box->isEnabled());

        ServerTestClient client(port);
        client.send("@000017;215;000001;clear;");
        QCOMPARE(client.readFrame(), QByteArray("@000018;215;000001;PIT OK;"));
        box->setCurrentIndex(box->findText(QStringLiteral("No device")));
        QCOMPARE(storedInputFrom(), QStringLiteral("none"));
        client.send("@000017;215;000002;clear;");
        QCOMPARE(client.readFrame(), QByteArray("@000023;215;000002;NOT ALLOWED;"));
        box->setCurrentIndex(box->findText(QStringLiteral("This PC only")));
        client.send("@000017;215;000003;clear;");
        // The client connects over loopback, so it counts as this PC and is allowed again.
        QCOMPARE(client.readFrame(), QByteArray("@000018;215;000003;PIT OK;"));
        settle();

        // Requests 1 and 3. The refused one in between must not reach the link.
        QCOMPARE(w.link.broadcasts.size(), 2);
        QVERIFY(logLines(w).contains(QStringLiteral("(Server) - Input from 127.0.0.1 refused")));
    }

    // Two WebSocket clients are open while the setting changes. Only the one that has asked about
    // input is told of each change; the other must receive nothing.
    void inputFromChangeReachesOpenPages()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const quint16 webPort = holder.serverPort();
        holder.close();
        apptest::editSettings([&](AppSettings& s) { s.setWebPort(webPort); });
        ScriptedWindow w(true);
        QVERIFY(w.startServer());
        auto* box = w.child<QComboBox>("comboBox_inputfrom");

        // A page that asked whether it may send commands, and a program that never did.
        WebSocketTestClient page;
        WebSocketTestClient program;
        QVERIFY(page.open(webPort));
        QVERIFY(program.open(webPort));
        // The question does two things: it confirms that input is allowed at first, and it marks
        // this page as one to be told of changes.
        QCOMPARE(page.ask(R"({"input": true})").value(QLatin1String("allowed")), QJsonValue(true));

        // Begins with "No device" because the window starts on "Any device", so each choice is a
        // real change.
        const QList<QPair<QString, bool>> changes = {{QStringLiteral("No device"), false},
                                                     {QStringLiteral("Any device"), true}};
        for (const auto& [choice, allowed] : changes) {
            // Answers are appended, so the count before the change is the index of the first
            // message that comes after it.
            const int before = page.answers.size();
            box->setCurrentIndex(box->findText(choice));
            QVERIFY2(WebSocketTestClient::waitFor([&] { return page.answers.size() > before; }, 5000),
                     qPrintable(choice));
            const QJsonObject told = page.answers.at(before);
            QCOMPARE(told.value(QLatin1String("type")).toString(), QStringLiteral("input"));
            QCOMPARE(told.value(QLatin1String("allowed")), QJsonValue(allowed));
            QVERIFY(!told.contains(QLatin1String("id"))); // not an answer: nobody asked
        }
        settle();
        // Checked after turning the event loop for a while, since a message sent by mistake would
        // need time to arrive.
        QVERIFY(program.answers.isEmpty());
    }

    // The trailing commas leave an empty entry, which makes the list invalid. The loopback client
    // is still served, because the fallback is this PC only.
    void brokenInputFromIsReportedOnceInTheLog()
    {
        apptest::editSettings([](AppSettings& s) { s.setInputFrom(QStringLiteral("10.0.0.1,,")); });
        ScriptedWindow w;
        QVERIFY(w.startServer());
        ServerTestClient client(w.server()->serverPort());
        client.send("@000013;206;000001;1;");
        QCOMPARE(client.readFrame(), QByteArray("@000021;206;000001;Button ok;"));
        settle();

        const QStringList reports = logLines(w).filter(QStringLiteral("Input setting"));
        // The whole list is compared, so a second report fails the test, and so does a single line
        // with a repeat count added.
        QCOMPARE(reports, QStringList{QStringLiteral(
                              "(Server) - Input setting \"10.0.0.1,,\" is not valid (an empty "
                              "list entry): input is taken from this PC only")});
    }

    // Sets the scene in a fixed order: first what the tick sees, then the tick, then a change of
    // focus the window has not been told about. Only after that does the client send its request.
    void requestsReachTheSimulator()
    {
        QFETCH(QString, tick);
        QFETCH(bool, focusMovedAway);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QList<int>, broadcast);
        QFETCH(QList<int>, keys);

        ScriptedWindow w;
        if (tick != "none") {
            // Any tick other than "none" has the simulator running; the argument says whether it
            // is in front or behind.
            w.desktop.showSimulator(tick == "front");
            w.monitorTick();
        }
        if (focusMovedAway)
            w.desktop.foreground = FakeDesktop::OtherWindow;

        const quint16 port = w.startServer();
        QVERIFY(port);
        ServerTestClient client(port);
        QVERIFY(client.isConnected());
        client.send(request);
        // The reply comes before the action, so reading it does not prove that the broadcast or
        // key was sent. The event loop is turned afterwards to let that happen, or to show that it
        // does not.
        QCOMPARE(client.readFrame(), reply);
        settle();

        QList<int> sent;
        // Each broadcast adds three numbers, so an empty list means none was sent and a second one
        // would make the comparison fail.
        for (const ScriptedLink::Broadcast& b : qAsConst(w.link.broadcasts))
            sent << b.kind << b.arg1 << b.arg2;
        QCOMPARE(sent, broadcast);

        QList<int> pressed;
        const std::vector<platform::KeyboardInput> inputs = w.desktop.sentInputs();
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const platform::KeyboardInput& key = inputs[i];
            // Inputs at even positions must be key down, with flags 0, and those at odd positions
            // key up. The number of inputs is not checked here but by the comparison after the
            // loop.
            QCOMPARE(key.flags, i % 2 == 0 ? 0u : platform::KeyboardInput::KeyUp);
            QCOMPARE(int(key.scanCode), 0);
            pressed << key.virtualKey;
        }
        QCOMPARE(pressed, keys);
    }
};

VANTOR_TEST_MAIN(TestServerButton)
#include "tst_serverbutton.moc"
