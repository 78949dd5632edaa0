#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <mutex>

// Carries log lines from any thread to the thread this object lives in,
// where line() is emitted, at a bounded rate however fast clients make
// lines: a line repeated in a row is merged into one with a count, at most
// linesPerSecond lines leave per second, and of more waiting than
// capacity the oldest are left out and counted ("N log lines left out").
// Each line is cut and escaped (logSafeText) as it comes, so a queued line
// costs at most a few hundred characters. Lines keep their order.
class LogPump : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        int linesPerSecond = 100;
        int capacity = 1000;
        QString leftOutText = QStringLiteral("%1 log lines left out"); // %1: the count
    };

    explicit LogPump(QObject* parent = nullptr);
    LogPump(const Options& options, QObject* parent);

    // Any thread. In this object's thread a line goes out at once while
    // nothing waits and the rate allows it.
    void post(const QString& text, int level);

signals:
    void line(const QString& text, int level);

private:
    struct Entry
    {
        QString text;
        int level = 0;
        int repeats = 1;
    };

    void drain();
    bool takeToken();
    void emitEntry(const Entry& entry);

    const Options options;
    QTimer drainTimer{this}; // a child, so that it moves with this object
    QElapsedTimer windowClock;
    int sentInWindow = 0;

    std::mutex lock; // the queue, from every thread
    std::deque<Entry> waiting;
    quint64 leftOut = 0;
    bool drainScheduled = false;
};
