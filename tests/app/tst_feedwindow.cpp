// The window never waits on the simulator: with a link that blocks in its
// wait, the monitor and the sampler still return at once, only the feed
// thread calls the link's reading side, and the labels follow the feed.

#include "app/Vantor.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SimulatorFakes.h"
#include "telemetry/LayoutWriter.h"
#include "tests/support/IsolatedTestMain.h"

#include <QLabel>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
// Opens at once; each wait blocks until the test lets one sample through
// (or the link is closed), and every call notes whether it came from the
// GUI thread.
class BlockingLink final : public SimulatorLink
{
public:
    explicit BlockingLink(QThread* gui) : gui(gui) {}

    mutable std::atomic<int> callsFromGui{0};
    mutable std::atomic<int> callsFromFeed{0};
    std::atomic<int> samples{0};

    bool open() override
    {
        note();
        return true;
    }
    bool waitForSample(int) override
    {
        note();
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return released > 0 || closing; });
        if (closing)
            return false;
        --released;
        ++samples;
        return true;
    }
    // One variable, SessionTime: 3600 s plus the samples let through.
    const simlink::Layout& sampleLayout() const override
    {
        note();
        return layout;
    }
    simlink::ByteView sampleBytes() const override
    {
        note();
        telemetry::storeValue(sample.data(), sample.size(), layout.vars.front(), 0,
                              3600.0 + samples);
        return {sample.data(), sample.size()};
    }
    std::optional<SessionText> sessionText() override
    {
        note();
        return std::nullopt;
    }
    bool isConnected() const override { return note(), true; }
    void close() override
    {
        note();
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        wake.notify_all();
    }

    void letOneSampleThrough()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++released;
        }
        wake.notify_all();
    }
    // Ends the blocking from outside, as a simulator that quits would not.
    void unblock()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        wake.notify_all();
    }

private:
    void note() const { (QThread::currentThread() == gui ? callsFromGui : callsFromFeed)++; }

    QThread* gui;
    const simlink::Layout layout = [] {
        telemetry::LayoutBuilder builder(60);
        builder.add("SessionTime", simlink::VarType::Double);
        return builder.finish();
    }();
    mutable std::vector<std::uint8_t> sample = std::vector<std::uint8_t>(8);
    std::mutex mutex;
    std::condition_variable wake;
    int released = 0;
    bool closing = false;
};

} // namespace

class TestFeedWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { apptest::removeSettingsFile(); }

    void guiThreadNeverCallsTheLink()
    {
        BlockingLink link(QThread::currentThread());
        FakeDesktop desktop;
        desktop.showSimulator(true);
        apptest::FakeServices fakes;
        VantorServices services = fakes.services();
        services.simulatorLink = &link;
        services.desktop = &desktop;
        auto window = std::make_unique<Vantor>(services);
        QLabel* sessionTime = window->findChild<QLabel*>("label_sessionTime");
        QLabel* status = window->findChild<QLabel*>("labelIracing");

        // The feed sits in the link's wait; the ticks return regardless.
        QTRY_VERIFY(link.callsFromFeed >= 2); // open, then the wait
        for (int i = 0; i < 20; ++i) {
            QVERIFY(QMetaObject::invokeMethod(window.get(), "OnTimer"));
            QVERIFY(QMetaObject::invokeMethod(window.get(), "OnTimerIracingVariable"));
        }
        QCOMPARE(status->text(), QStringLiteral("iRacing founded"));
        QCOMPARE(sessionTime->text(), QStringLiteral("/"));

        // One sample through: the sampler takes it, the monitor shows it.
        link.letOneSampleThrough();
        QTRY_COMPARE(link.samples.load(), 1);
        QTRY_VERIFY_WITH_TIMEOUT((QMetaObject::invokeMethod(window.get(), "OnTimerIracingVariable"),
                                  QMetaObject::invokeMethod(window.get(), "OnTimer"),
                                  sessionTime->text() == QStringLiteral("01:00:01/")),
                                 5000);

        link.unblock();
        window->close();
        window.reset();
        QCOMPARE(link.callsFromGui.load(), 0);
    }
};

VANTOR_TEST_MAIN(TestFeedWindow)
#include "tst_feedwindow.moc"
