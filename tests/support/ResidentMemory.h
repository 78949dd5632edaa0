#pragma once

#include <QFile>

namespace testsupport {

// This process's resident memory in KiB (VmRSS), or -1 where the system does
// not tell (no /proc).
inline long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLong();
    return -1;
}

} // namespace testsupport
