#pragma once

#include <QObject>
#include <QTimer>

// Gives the memory that ended connections used back to the system a moment
// after they end. Their buffers are freed in the threads that held them,
// where the allocator keeps the pages for later (see
// platform::returnFreeMemory): a crowd of clients that sent and queued
// megabytes would otherwise leave the program that much larger after it
// left. Ends that come while a return is due are taken with it, so a
// steady stream of ends costs one return per delay at most, and a return
// comes at most delayMs after the first end. Lives in the thread of the
// server whose connections it is told of.
class MemoryReturn : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultDelayMs = 1000;

    explicit MemoryReturn(QObject* parent = nullptr, int delayMs = DefaultDelayMs);

    // A connection ended (its buffers are freed or about to be); this
    // object's thread.
    void connectionEnded();

signals:
    // After each return, with how long it took.
    void returned(qint64 tookUs);

private:
    void returnNow();

    QTimer due{this}; // a child, so that it moves with this object
};
