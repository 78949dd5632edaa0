#pragma once

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpServer;

// Keeps a listening server alive when accepting fails for want of
// resources (no descriptors left: EMFILE, ENFILE; no memory): QTcpServer
// then pauses accepting; this resumes it after a moment, so connections
// wait in the system's backlog rather than the process failing, and says so
// once per shortage, not once per try.
class AcceptPause : public QObject
{
    Q_OBJECT

public:
    // Lives with the server, in its thread. logText is the line for the log.
    AcceptPause(QTcpServer& server, QString logText, int pauseMs = 250);

    // Called by the server's owner when a connection came in: once accepts
    // succeed a while after the last failure, the next shortage is reported
    // again.
    void accepted();

signals:
    void logLine(const QString& text, int level);

private:
    void failed(QAbstractSocket::SocketError error);

    QTcpServer& server;
    const QString logText;
    QTimer resume{this}; // a child, so that it moves with this object
    QElapsedTimer sinceFailure;
    bool reported = false;
};
