// The simulator's broadcast reaching this program's own window on a real X
// server: ignored without a word, while other client messages still go the
// usual way.

#include "tests/support/IsolatedTestMain.h"
#include "app/SimulatorBroadcastFilter.h"
#include "platform/Desktop.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <xcb/xcb.h>

#include <memory>

namespace {

QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg)
        warnings << text;
    previousHandler(type, context, text);
}

// Sees each client message that reaches a window before any other filter.
class ClientMessageWatch final : public QAbstractNativeEventFilter
{
public:
    explicit ClientMessageWatch(xcb_window_t window) : window_(window)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ClientMessageWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<const xcb_client_message_event_t*>(event)->window == window_)
            ++seen;
        return false;
    }

    int seen = 0;

private:
    const xcb_window_t window_;
};

} // namespace

class tst_SimulatorBroadcastFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(recordWarning); }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void clientMessageToOwnWindow_data()
    {
        QTest::addColumn<QByteArray>("messageName");
        QTest::addColumn<quint32>("wParam");
        QTest::addColumn<qint32>("lParam");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<bool>("warned");

        // Chat macro 3, and a replay command with both halves used.
        QTest::newRow("chat macro") << QByteArray("IRSDK_BROADCASTMSG") << 8u << 3 << true
                                    << false;
        QTest::newRow("replay search") << QByteArray("IRSDK_BROADCASTMSG") << 0x0002000Cu << -1
                                       << true << false;
        // Without the filter Qt speaks up: the rows above show it is gone.
        QTest::newRow("unfiltered") << QByteArray("IRSDK_BROADCASTMSG") << 8u << 3 << false
                                    << true;
        // Any other message type still reaches Qt.
        QTest::newRow("other message") << QByteArray("VANTOR_TEST_OTHER_MESSAGE") << 8u << 3
                                       << true << true;
    }

    void clientMessageToOwnWindow()
    {
        QFETCH(QByteArray, messageName);
        QFETCH(quint32, wParam);
        QFETCH(qint32, lParam);
        QFETCH(bool, filtered);
        QFETCH(bool, warned);

        std::unique_ptr<QObject> filter;
        if (filtered) {
            filter.reset(ignoreSimulatorBroadcasts(*qApp));
            QVERIFY(filter);
        }
        QWidget window;
        window.setWindowTitle(QStringLiteral("Vantor"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ClientMessageWatch watch(static_cast<xcb_window_t>(window.winId()));
        warnings.clear();

        QVERIFY(platform::broadcastRegisteredMessage(messageName.constData(), wParam, lParam));

        QTRY_VERIFY_WITH_TIMEOUT(watch.seen > 0, 10000);
        // Qt handles the message right after the filters: anything it has to
        // say about it is said by now.
        QCoreApplication::processEvents();
        const QStringList unhandled =
            warnings.filter(QStringLiteral("Unhandled client message"));
        QCOMPARE(unhandled.isEmpty(), !warned);
        if (warned)
            QVERIFY2(unhandled.first().contains(QString::fromLatin1(messageName)),
                     qPrintable(unhandled.first()));
    }
};

VANTOR_TEST_MAIN_IMPL(QApplication, tst_SimulatorBroadcastFilter)
#include "tst_simulatorbroadcastfilter.moc"
