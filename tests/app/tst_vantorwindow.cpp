// The main window's construction, restore, closing and debug log, with fake
// services in place of the simulator, desktop, dialogs and network.

#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/IsolatedTestMain.h"
#include "app/Vantor.h"
#include "server/VantorServer.h"

#include <QScrollBar>
#include <QTextBlock>

#include <memory>

using apptest::editSettings;
using apptest::FakeServices;
using apptest::MessageCapture;

namespace {
// Takes one entry per text block, so an empty message shows up as an empty string. A text document
// has at least one block, so an empty log gives a list holding one empty string, not an empty
// list.
QStringList logParagraphs(QPlainTextEdit* log)
{
    QStringList paragraphs;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next())
        paragraphs << block.text();
    return paragraphs;
}

// What the window stored, read the way the next start reads it.
struct Stored
{
    QString document;
    QString ip;
    quint16 port = 0;
    bool autostart = false;
    QByteArray state;
    QByteArray geometry;
};

// Returns copies, so the result stays valid after the store is gone. The values must follow the
// order of Stored's fields: state and geometry are both byte arrays, and swapping them would still
// compile. The owner is declared first so that it outlives the store.
Stored readStored()
{
    QObject owner;
    AppSettings store(&owner);
    return {store.iracingDocument(), store.ip(),          store.port(),
            store.autostartServer(), store.windowState(), store.windowGeometry()};
}
} // namespace

// QtTest calls init() before and cleanup() after every test function and every data row. The
// windows are locals of the test functions, so they are destroyed before cleanup() drops the fakes
// whose services they were given.
class TestVantorWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServices> fakes;

    // Needs init() to have run, because it dereferences fakes. A test that wants stored settings
    // to show up in the window must write them before this call.
    std::unique_ptr<Vantor> makeWindow() { return std::make_unique<Vantor>(fakes->services()); }

    // Searches the whole tree below the given widget by object name. The result is null when the
    // name or the type does not match, and most callers use it unchecked, so renaming a widget in
    // the window means changing the name here too.
    template <typename T = QWidget> static T* child(QWidget* window, const char* name)
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    // Starts the window's server on a free port; its first log line is the
    // server's "Listening to port ...".
    static VantorServer* startServer(Vantor* window)
    {
        // The browser dashboard (tested on its own) would add its line.
        editSettings([](AppSettings& s) { s.setWebEnabled(false); });
        // The port has to be in the field before the click. A free one keeps the test from
        // clashing with a program that already holds the default port.
        child<QLineEdit>(window, "lineEdit_port")->setText(QString::number(apptest::freePort()));
        child<QPushButton>(window, "pushButton_startServer")->click();
        auto* server = window->findChild<VantorServer*>();
        // Null stands for both "no server" and "not listening". The callers do the QVERIFY, since
        // there it can end the test function itself.
        return server && server->isListening() ? server : nullptr;
    }

private slots:
    void init()
    {
        // Several tests store settings by closing a window; without this removal the next test or
        // data row would start from them.
        apptest::removeSettingsFile();
        // New fakes also restart the counters, which lets tests expect highResolutionEnded to be
        // exactly 1.
        fakes = std::make_unique<FakeServices>();
    }
    void cleanup() { fakes.reset(); }

    // With no settings file the window must fall back to its defaults: port 47812, empty paths and
    // addresses, no autostart and the tool bar on top.
    void firstRun()
    {
        auto window = makeWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Vantor"));
        QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_port")->text(), QStringLiteral("47812"));
        QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_ir_PathDocuments")->text(), QString());
        QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_ip")->text(), QString());
        QVERIFY(!child<QCheckBox>(window.get(), "checkBox_startup_server")->isChecked());
        QCOMPARE(window->toolBarArea(child<QToolBar>(window.get(), "mainToolBar")),
                 Qt::TopToolBarArea);
    }

    void statusBarAfterStart()
    {
        auto window = makeWindow();
        auto* bar = window->findChild<StatusBar*>(QStringLiteral("statusBar"));
        // The labels are searched below the bar, not below the window, so this pointer must be
        // valid first and the labels must really sit inside the bar.
        QVERIFY(bar);
        QCOMPARE(child<QLabel>(bar, "labelIracing")->text(),
                 QStringLiteral("iRacing not connected"));
        QCOMPARE(child<QLabel>(bar, "labelClient")->text(), QStringLiteral("client not connected"));
        QCOMPARE(child<QLabel>(bar, "labelVersion")->text(), QStringLiteral("v1.01"));
    }

    void carriesTheIconInEverySize()
    {
        auto window = makeWindow();
        // Lists the sizes the icon really holds. Asking for a pixmap of a given size would not
        // show a missing one, as Qt may return a different size.
        const QList<QSize> sizes = window->windowIcon().availableSizes();
        for (int size : {16, 32, 48, 64, 128, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    }

    void settingsFillTheWidgets()
    {
        // Each value differs from the default that firstRun() sees, so a widget that ignored its
        // setting would fail here.
        editSettings([](AppSettings& s) {
            s.setIracingDocument(QStringLiteral("/nowhere/iRacing"));
            s.setIp(QStringLiteral("10.9.8.7"));
            s.setPort(50001);
            s.setAutostartServer(true);
        });
        auto window = makeWindow();
        QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_ir_PathDocuments")->text(),
                 QStringLiteral("/nowhere/iRacing"));
        QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_ip")->text(), QStringLiteral("10.9.8.7"));
        QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_port")->text(), QStringLiteral("50001"));
        QVERIFY(child<QCheckBox>(window.get(), "checkBox_startup_server")->isChecked());
    }

    // Each stored array is damaged alone and then together with the other, so a failure tells
    // which restore step let bad bytes through.
    void damagedLayoutChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QByteArray>("geometry");
        const QByteArray junk("not a layout at all");
        // The geometry's magic number followed by nonsense.
        const QByteArray badGeometry = QByteArray::fromHex("01d9d0cb") + QByteArray(3, '\x7f');
        QTest::newRow("damaged state") << junk << QByteArray();
        QTest::newRow("damaged geometry") << QByteArray() << junk;
        // The array is seven bytes long: four of magic number and three of 0x7f. A check of the
        // magic number alone would accept it.
        QTest::newRow("geometry with a bad body") << QByteArray() << badGeometry;
        QTest::newRow("both damaged") << junk << junk;
        QTest::newRow("too short") << QByteArray("\x01", 1) << QByteArray("\x01", 1);
    }

    void damagedLayoutChangesNothing()
    {
        QFETCH(QByteArray, state);
        QFETCH(QByteArray, geometry);
        // The temporary window is gone at the end of this statement, before the damaged bytes are
        // written, so it cannot overwrite them. The size is measured because the default may vary
        // with the platform's fonts.
        const QSize freshSize = makeWindow()->size(); // with nothing stored
        editSettings([&](AppSettings& s) {
            s.setWindowState(state);
            s.setWindowGeometry(geometry);
        });
        auto window = makeWindow();
        QCOMPARE(window->size(), freshSize);
        QCOMPARE(window->toolBarArea(child<QToolBar>(window.get(), "mainToolBar")),
                 Qt::TopToolBarArea);
        // Start-up went on to the end.
        QCOMPARE(child<QLabel>(window.get(), "labelVersion")->text(), QStringLiteral("v1.01"));
    }

    void layoutAndGeometryRoundTrip()
    {
        // Declared outside the inner block because it must outlive the first window, which is
        // closed and destroyed before the second one is built from the settings.
        QSize wanted;
        {
            auto window = makeWindow();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            // The tool bar already belongs to the window, so this call moves it from the top to
            // the left, a place a fresh window would not give it.
            window->addToolBar(Qt::LeftToolBarArea, child<QToolBar>(window.get(), "mainToolBar"));
            // Never below what the layout needs with the platform's fonts.
            window->layout()->activate();
            // Takes the larger value in each direction: a minimum of 760 x 300 would give 760 x
            // 480. A smaller request could be enlarged by the layout, and the comparison would
            // then fail.
            wanted = QSize(700, 480).expandedTo(window->minimumSizeHint());
            window->resize(wanted);
            // The window system may apply a resize later, so this polls while events run. It must
            // come before close(), which stores the geometry.
            QTRY_COMPARE(window->size(), wanted);
            window->close();
        }
        auto window = makeWindow();
        QCOMPARE(window->size(), wanted);
        QCOMPARE(window->toolBarArea(child<QToolBar>(window.get(), "mainToolBar")),
                 Qt::LeftToolBarArea);
    }

    void closingStoresTheSettings_data()
    {
        QTest::addColumn<QString>("portText");
        QTest::addColumn<quint16>("storedPort");
        QTest::addColumn<bool>("traced");
        // The file holds 50000 before; a port text that is no valid port keeps it.
        QTest::newRow("valid port") << "47813" << quint16(47813) << false;
        // 1 and 65535 are the two ends of the accepted range and must be stored as they are.
        QTest::newRow("lowest port") << "1" << quint16(1) << false;
        QTest::newRow("highest port") << "65535" << quint16(65535) << false;
        QTest::newRow("not a number") << "abc" << quint16(50000) << true;
        // Cut down to 16 bits, 70000 would become 4464, a port that looks valid. The row shows
        // that the text is checked before it is narrowed.
        QTest::newRow("above 65535") << "70000" << quint16(50000) << true;
        QTest::newRow("zero") << "0" << quint16(50000) << true;
        QTest::newRow("empty") << "" << quint16(50000) << true;
        // Narrowed to 16 bits, -1 would turn into 65535, so the sign has to be noticed too.
        QTest::newRow("negative") << "-1" << quint16(50000) << true;
    }

    void closingStoresTheSettings()
    {
        QFETCH(QString, portText);
        QFETCH(quint16, storedPort);
        QFETCH(bool, traced);
        editSettings([](AppSettings& s) { s.setPort(50000); });

        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        child<QLineEdit>(window.get(), "lineEdit_ir_PathDocuments")->setText("/games/iRacing");
        child<QLineEdit>(window.get(), "lineEdit_ip")->setText("192.168.7.7");
        child<QLineEdit>(window.get(), "lineEdit_port")->setText(portText);
        child<QCheckBox>(window.get(), "checkBox_startup_server")->setChecked(true);

        // Created after the fields are filled, right before the close, so that messages from
        // building the window are not counted.
        MessageCapture capture;
        QVERIFY(window->close());
        const QStringList traces = capture.containing(QStringLiteral("1 to 65535"));
        QCOMPARE(traces.size(), traced ? 1 : 0);
        if (traced) {
            // The quotes make even the empty port text findable: the trace then has to contain a
            // pair of quotes with nothing between them.
            QVERIFY2(traces.first().contains('"' + portText + '"'), qPrintable(traces.first()));
            QVERIFY2(traces.first().contains(QLatin1String("50000")), qPrintable(traces.first()));
        }

        const Stored stored = readStored();
        QCOMPARE(stored.document, QStringLiteral("/games/iRacing"));
        QCOMPARE(stored.ip, QStringLiteral("192.168.7.7"));
        QCOMPARE(stored.port, storedPort);
        QCOMPARE(stored.autostart, true);
        // The window is hidden by close() but still exists, so its present layout can be compared
        // byte for byte with what was stored.
        QCOMPARE(stored.state, window->saveState(0));
        QCOMPARE(stored.geometry, window->saveGeometry());
        QCOMPARE(fakes->desktop.highResolutionEnded, 1);
    }

    // The exit action must have the same effects as closing: the window hides, the port is stored
    // and high resolution ends once, not twice.
    void exitGoesThroughTheCloseEvent()
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        child<QLineEdit>(window.get(), "lineEdit_port")->setText("40000");
        window->findChild<QAction*>(QStringLiteral("actionExit"))->trigger();
        QVERIFY(!window->isVisible());
        QCOMPARE(readStored().port, quint16(40000));
        QCOMPARE(fakes->desktop.highResolutionEnded, 1);
    }

    void closeIsNeverRefused()
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCloseEvent event;
        // A new event starts out accepted, so without this the last check would pass even if
        // nobody handled the event.
        event.ignore();
        QCoreApplication::sendEvent(window.get(), &event);
        QVERIFY(event.isAccepted());
    }

    void debugLogParagraphs_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("one") << QStringList{"(Server) - Listening to port 47812"};
        QTest::newRow("in order of arrival")
            << QStringList{"(Server) - Connecting... 17", "second", "third"};
        QTest::newRow("empty first message") << QStringList{"", "after the empty one"};
        QTest::newRow("empty message between") << QStringList{"a", "", "c"};
        // The "x" keeps the two empty messages apart; side by side they would be merged into one
        // line, as repeatedLinesAreMerged() shows.
        QTest::newRow("only empty messages") << QStringList{"", "x", ""};
        QTest::newRow("empty last message") << QStringList{"a", ""};
    }

    void debugLogParagraphs()
    {
        QFETCH(QStringList, messages);
        auto window = makeWindow();
        auto* log = child<QPlainTextEdit>(window.get(), "plainTextEdit_debug");
        QCOMPARE(log->toPlainText(), QString());
        VantorServer* server = startServer(window.get());
        QVERIFY(server);
        const QStringList before = logParagraphs(log);
        QCOMPARE(before.size(), 1);
        QVERIFY2(before.first().startsWith("(Server) - Listening to port"), qPrintable(before[0]));
        // Levels alternate between 0 and 1 to show that the level leaves no mark in the text.
        int level = 0;
        for (const QString& message : messages) {
            emit server->sigDebugString(message, level);
            level = 1 - level;
        }
        // Read right after the last emit without running the event loop, so each message must be
        // in the log when its signal returns.
        QCOMPARE(logParagraphs(log), before + messages);
    }

    void debugLogDropsTheOldestBeyondItsLimit()
    {
        auto window = makeWindow();
        auto* log = child<QPlainTextEdit>(window.get(), "plainTextEdit_debug");
        VantorServer* server = startServer(window.get());
        QVERIFY(server);
        // The server's own line and the first three numbers go.
        const int total = Vantor::MaxLogParagraphs + 3;
        // The numbers all differ, so no lines are merged. With the server's line that makes four
        // more than the limit: the line itself, 0, 1 and 2 drop out and "3" comes first.
        for (int i = 0; i < total; ++i)
            emit server->sigDebugString(QString::number(i), 0);
        const QStringList kept = logParagraphs(log);
        QCOMPARE(kept.size(), Vantor::MaxLogParagraphs);
        QCOMPARE(kept.first(), QStringLiteral("3"));
        QCOMPARE(kept.last(), QString::number(total - 1));
    }

    // The digit at the end keeps the three messages from being merged, and chopped(1) removes it
    // again before the texts are compared. Level 7 stands for a value beyond the usual 0 and 1.
    void levelsLookTheSame()
    {
        auto window = makeWindow();
        auto* log = child<QPlainTextEdit>(window.get(), "plainTextEdit_debug");
        VantorServer* server = startServer(window.get());
        QVERIFY(server);
        emit server->sigDebugString(QStringLiteral("same text 0"), 0);
        emit server->sigDebugString(QStringLiteral("same text 1"), 1);
        emit server->sigDebugString(QStringLiteral("same text 7"), 7);
        const QTextBlock first = log->document()->firstBlock().next(); // after the server's
        QCOMPARE(log->document()->blockCount(), 4);
        for (QTextBlock block = first.next(); block.isValid(); block = block.next()) {
            QCOMPARE(block.text().chopped(1), first.text().chopped(1));
            QCOMPARE(block.charFormat(), first.charFormat());
            QCOMPARE(block.blockFormat(), first.blockFormat());
            // The format of the text itself can differ from the block's own, so the first fragment
            // is compared as well.
            QCOMPARE(block.begin().fragment().charFormat(), first.begin().fragment().charFormat());
        }
    }

    void repeatedLinesAreMerged()
    {
        auto window = makeWindow();
        auto* log = child<QPlainTextEdit>(window.get(), "plainTextEdit_debug");
        VantorServer* server = startServer(window.get());
        QVERIFY(server);
        const QStringList before = logParagraphs(log);
        // Only neighbours are merged: three "a" become one line, but the "a" after "b" starts
        // anew. Two empty messages leave just the counter with its leading space.
        for (const char* line : {"a", "a", "a", "b", "a", "", ""})
            emit server->sigDebugString(QString::fromLatin1(line), 0);
        const QStringList merged{"a (3 times)", "b", "a", " (2 times)"};
        QCOMPARE(logParagraphs(log), before + merged);
    }

    void logFollowsTheNewestMessage()
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* log = child<QPlainTextEdit>(window.get(), "plainTextEdit_debug");
        VantorServer* server = startServer(window.get());
        QVERIFY(server);
        for (int i = 0; i < 200; ++i)
            emit server->sigDebugString(QStringLiteral("line %1").arg(i), 0);
        QScrollBar* scroll = log->verticalScrollBar();
        // Without enough lines to scroll, value and maximum would both be 0 and the next check
        // would prove nothing.
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), scroll->maximum());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it.
VANTOR_TEST_MAIN(TestVantorWindow)
#include "tst_vantorwindow.moc"
