// Log lines from other threads at a bounded rate, in order, merged and
// bounded in number.

#include "guard/LogPump.h"
#include "tests/support/IsolatedTestMain.h"

#include <thread>

// Checks how LogPump passes posted lines on through its line signal. Each case collects what the
// signal brings, posts a batch and compares. Three cases post from a second thread that has ended
// before the checking starts, so the results arrive while the test waits. The last posts from the
// test's own thread and does not wait.
class TestLogPump : public QObject
{
    Q_OBJECT

private slots:
    void linesFromAnotherThreadKeepOrderAndMerge();
    void rateIsBounded();
    void oldestBeyondCapacityAreCounted();
    void ownThreadLineGoesAtOnce();
};

namespace {
void postFromThread(LogPump& pump, const QStringList& lines)
{
    // Joining here keeps the captured references valid and means every post has returned before
    // the caller starts waiting.
    std::thread([&] {
        for (const QString& line : lines)
            pump.post(line, 0);
    }).join();
}
} // namespace

void TestLogPump::linesFromAnotherThreadKeepOrderAndMerge()
{
    LogPump pump;
    QStringList seen;
    connect(&pump, &LogPump::line, this, [&](const QString& text) { seen << text; });
    postFromThread(pump, {"a", "a", "a", "b", "a\nforged", "c"});
    QTRY_COMPARE(seen, (QStringList{"a (3 times)", "b", "a\\nforged", "c"}));
}

void TestLogPump::rateIsBounded()
{
    // The 500 lines stay under the capacity of 1000, so only the rate holds them back: at 50 a
    // second they would need about 10 s.
    LogPump pump(LogPump::Options{50, 1000, QStringLiteral("%1 left out")}, nullptr);
    int seen = 0;
    connect(&pump, &LogPump::line, this, [&] { ++seen; });
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines << QString::number(i);
    postFromThread(pump, lines);
    QTest::qWait(1000);
    // 50 a second, given out per tenth of a second: a second's turns and
    // the one that was under way.
    QVERIFY2(seen >= 1 && seen <= 60, qPrintable(QString::number(seen)));
}

void TestLogPump::oldestBeyondCapacityAreCounted()
{
    // The high rate leaves capacity as the only limit: of 0 to 999 the newest 100 stay, and one
    // notice stands for the other 900, making 101 lines.
    LogPump pump(LogPump::Options{100000, 100, QStringLiteral("%1 left out")}, nullptr);
    QStringList seen;
    connect(&pump, &LogPump::line, this, [&](const QString& text) { seen << text; });
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << QString::number(i);
    postFromThread(pump, lines);
    QTRY_COMPARE(seen.size(), 101);
    QCOMPARE(seen.first(), QStringLiteral("900 left out"));
    QCOMPARE(seen.at(1), QStringLiteral("900"));
    QCOMPARE(seen.last(), QStringLiteral("999"));
}

void TestLogPump::ownThreadLineGoesAtOnce()
{
    LogPump pump;
    QStringList seen;
    connect(&pump, &LogPump::line, this, [&](const QString& text) { seen << text; });
    pump.post(QStringLiteral("(Server) - Listening to port 47812"), 0);
    // A plain compare, as no event loop runs after post(): the signal must have come during the
    // call.
    QCOMPARE(seen, QStringList{"(Server) - Listening to port 47812"});
}

VANTOR_TEST_GUILESS_MAIN(TestLogPump)
#include "tst_logpump.moc"
