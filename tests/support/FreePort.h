#pragma once

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace testsupport {

// A TCP port nothing listens on right now. It is taken below the system's
// ephemeral range (32768 and up on Linux), from a random start, so that
// another test's listen on port 0 or outgoing connection cannot take it
// between this probe and the listen of the program under test.
inline quint16 freePort()
{
    constexpr quint32 First = 20000, Count = 12000;
    static quint32 next = QRandomGenerator::global()->bounded(Count);
    for (quint32 tries = 0; tries < Count; ++tries) {
        const auto port = static_cast<quint16>(First + next++ % Count);
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace testsupport
