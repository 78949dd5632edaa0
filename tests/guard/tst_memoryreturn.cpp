// The memory that ended connection threads used goes back to the system
// shortly after their end is reported, and a stream of ends costs one
// return per delay, not one each nor none.

#include "guard/MemoryReturn.h"
#include "platform/FreeMemory.h"
#include "tests/support/IsolatedTestMain.h"
#include "tests/support/ResidentMemory.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <memory>
#include <thread>
#include <vector>

class TestMemoryReturn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endedThreadsMemoryGoesBack_data();
    void endedThreadsMemoryGoesBack();
    void oneReturnPerDelayWhateverTheEnds();
};

namespace {

constexpr int Threads = 8;
constexpr std::size_t PerThreadBytes = 4 * 1024 * 1024;
constexpr std::size_t BlockBytes = 2048; // a connection's buffers: many small blocks

enum class Shape {
    // A block still in use above the freed ones: the heap's top cannot
    // shrink past it (a connection's object the server still holds).
    PinnedAbove,
    // A large block freed first, as a big request frame is: by default the
    // allocator then keeps that much more at every heap's top.
    AfterLargeBlock,
};

// Each thread allocates and writes PerThreadBytes in small blocks, frees
// them and ends, like a connection thread after a client that sent
// megabytes. The pinned blocks are handed back to be freed later.
std::vector<std::unique_ptr<char[]>> runConnectionThreads(Shape shape)
{
    std::vector<std::unique_ptr<char[]>> pins(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([shape, &pin = pins[t]] {
            if (shape == Shape::AfterLargeBlock) {
                std::unique_ptr<char[]> large(new char[3 * 1024 * 1024]);
                large[0] = 1;
            }
            // Reserved, so that nothing is freed before the pin is taken
            // from the heap's top.
            std::vector<std::unique_ptr<char[]>> blocks;
            blocks.reserve(PerThreadBytes / BlockBytes);
            for (std::size_t held = 0; held < PerThreadBytes; held += BlockBytes) {
                blocks.emplace_back(new char[BlockBytes]);
                std::fill_n(blocks.back().get(), BlockBytes, 'x');
            }
            if (shape == Shape::PinnedAbove)
                pin.reset(new char[64]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return pins;
}

} // namespace

Q_DECLARE_METATYPE(Shape)

void TestMemoryReturn::initTestCase()
{
    // As the program's main() does.
    platform::boundFreeMemoryKept();
}

void TestMemoryReturn::endedThreadsMemoryGoesBack_data()
{
    QTest::addColumn<Shape>("shape");
    QTest::newRow("freed below a block in use") << Shape::PinnedAbove;
    QTest::newRow("freed after a large block") << Shape::AfterLargeBlock;
}

void TestMemoryReturn::endedThreadsMemoryGoesBack()
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("glibc's own allocator only (a sanitizer brings its own)");
#else
    QFETCH(Shape, shape);
    const long before = testsupport::residentKib();
    QVERIFY(before > 0);
    const auto pins = runConnectionThreads(shape);

    MemoryReturn memoryReturn(nullptr, 50);
    QSignalSpy returned(&memoryReturn, &MemoryReturn::returned);
    memoryReturn.connectionEnded();
    QVERIFY(returned.wait(5000));

    // Of the 32 MiB the threads wrote, a few hundred KiB may stay: the
    // threads' arenas themselves and the pinned blocks' pages.
    const long kept = testsupport::residentKib() - before;
    QVERIFY2(kept < 4 * 1024,
             qPrintable(QStringLiteral("%1 KiB still resident of %2 KiB freed")
                            .arg(kept)
                            .arg(Threads * PerThreadBytes / 1024)));
#endif
}

void TestMemoryReturn::oneReturnPerDelayWhateverTheEnds()
{
    constexpr int DelayMs = 200;
    MemoryReturn memoryReturn(nullptr, DelayMs);
    QSignalSpy returned(&memoryReturn, &MemoryReturn::returned);

    // Nothing ended: nothing to return.
    QTest::qWait(2 * DelayMs);
    QCOMPARE(returned.count(), 0);

    // One end: one return.
    memoryReturn.connectionEnded();
    QVERIFY(returned.wait(5000));
    QTest::qWait(2 * DelayMs);
    QCOMPARE(returned.count(), 1);
    returned.clear();

    // An end every 20 ms for at least 1.2 s: neither a return each nor
    // put off until the stream stops.
    QElapsedTimer streaming;
    streaming.start();
    int ends = 0;
    int returnsAtLastEnd = 0;
    while (streaming.elapsed() < 6 * DelayMs) {
        memoryReturn.connectionEnded();
        returnsAtLastEnd = returned.count();
        ++ends;
        QTest::qWait(20);
    }
    const qint64 elapsed = streaming.elapsed();
    const int during = returned.count();
    QVERIFY2(during >= 2, qPrintable(QString::number(during)));
    QVERIFY2(during <= elapsed / DelayMs + 1,
             qPrintable(QStringLiteral("%1 returns for %2 ends in %3 ms")
                            .arg(during)
                            .arg(ends)
                            .arg(elapsed)));
    // The last end is taken by a return after it (which may have come
    // already, during the loop's last wait).
    QTRY_VERIFY_WITH_TIMEOUT(returned.count() > returnsAtLastEnd, 5000);
}

VANTOR_TEST_GUILESS_MAIN(TestMemoryReturn)
#include "tst_memoryreturn.moc"
