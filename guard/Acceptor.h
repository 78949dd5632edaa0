#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTcpServer;

// Takes the connections of a listening QTcpServer off its socket in place
// of Qt, so that running out of descriptors (EMFILE, ENFILE) or buffers is
// seen: accepting then pauses for a moment, the connections wait in the
// system's backlog, and the shortage is logged once, not once per try.
// (QTcpServer reports such a failure only until the first "nothing
// waiting", and after that spins on the socket at full speed.)
// Lives in the server's thread.
class Acceptor : public QObject
{
    Q_OBJECT

public:
    using Take = std::function<void(qintptr descriptor)>;

    // logText: the line for the log, %1 the reason.
    Acceptor(QTcpServer& server, QString logText, Take take, int pauseMs = 250);
    ~Acceptor() override;

    // After each successful listen(): accepting is this object's from now.
    void start();
    // Before the server closes.
    void stop();

signals:
    void logLine(const QString& text, int level);

private:
    void acceptWaiting();
    void shortage();

    QTcpServer& server;
    const QString logText;
    const Take take;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer resume{this}; // a child, so that it moves with this object
    QElapsedTimer sinceShortage;
    bool reported = false;
};
