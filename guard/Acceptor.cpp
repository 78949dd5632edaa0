#include "guard/Acceptor.h"

#include "platform/Socket.h"

#include <QSocketNotifier>
#include <QTcpServer>

namespace {
// Taken in one go at most, so that a crowd does not hold the thread.
constexpr int MaxPerWakeUp = 64;
// Accepting this long without a shortage ends it: the next is logged again.
constexpr qint64 ShortageOverMs = 5000;
} // namespace

Acceptor::Acceptor(QTcpServer& server, QString logText, Take take, int pauseMs)
    : QObject(&server), server(server), logText(std::move(logText)), take(std::move(take))
{
    resume.setSingleShot(true);
    resume.setInterval(pauseMs);
    connect(&resume, &QTimer::timeout, this, [this] {
        if (notifier)
            notifier->setEnabled(true);
    });
}

Acceptor::~Acceptor() = default;

void Acceptor::start()
{
    stop();
    if (!server.isListening())
        return;
    // Qt's own notifier on the socket is switched off for good.
    server.pauseAccepting();
    notifier = std::make_unique<QSocketNotifier>(server.socketDescriptor(), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &Acceptor::acceptWaiting);
}

void Acceptor::stop()
{
    resume.stop();
    notifier.reset();
}

void Acceptor::acceptWaiting()
{
    if (!server.isListening()) {
        stop();
        return;
    }
    for (int i = 0; i < MaxPerWakeUp; ++i) {
        platform::AcceptFailure failure = platform::AcceptFailure::None;
        const std::intptr_t descriptor = platform::acceptNow(server.socketDescriptor(), &failure);
        if (failure == platform::AcceptFailure::Nothing)
            return;
        if (failure == platform::AcceptFailure::Shortage) {
            shortage();
            return;
        }
        if (failure == platform::AcceptFailure::Other)
            continue; // the peer went before it was taken
        if (reported && sinceShortage.elapsed() > ShortageOverMs)
            reported = false;
#ifdef Q_OS_WIN
        // The accepted socket inherits the listener's event selection;
        // a notifier switched on and off cancels it, as Qt does.
        {
            QSocketNotifier cancel(descriptor, QSocketNotifier::Read);
            cancel.setEnabled(false);
        }
#endif
        take(static_cast<qintptr>(descriptor));
        if (!notifier)
            return; // stopped by what the connection did
    }
}

void Acceptor::shortage()
{
    notifier->setEnabled(false);
    sinceShortage.start();
    if (!std::exchange(reported, true))
        emit logLine(logText.arg(QStringLiteral("no descriptors or memory left")), 0);
    resume.start();
}
