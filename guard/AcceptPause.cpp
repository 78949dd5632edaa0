#include "guard/AcceptPause.h"

#include <QTcpServer>

AcceptPause::AcceptPause(QTcpServer& server, QString logText, int pauseMs)
    : QObject(&server), server(server), logText(std::move(logText))
{
    resume.setSingleShot(true);
    resume.setInterval(pauseMs);
    connect(&resume, &QTimer::timeout, &server, &QTcpServer::resumeAccepting);
    connect(&server, &QTcpServer::acceptError, this, &AcceptPause::failed);
}

namespace {
constexpr qint64 ShortageOverMs = 5000;
} // namespace

void AcceptPause::accepted()
{
    if (reported && sinceFailure.isValid() && sinceFailure.elapsed() > ShortageOverMs)
        reported = false;
}

void AcceptPause::failed(QAbstractSocket::SocketError error)
{
    // QTcpServer has paused accepting already; any error but a passing
    // one does that, and each is retried the same way.
    if (!std::exchange(reported, true))
        emit logLine(logText.arg(server.errorString()), 0);
    Q_UNUSED(error)
    sinceFailure.start();
    resume.start();
}
