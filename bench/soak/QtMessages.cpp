/*
 * Counts Qt messages of warning level and above in one atomic counter, prints the first ten to
 * stderr and aborts on a fatal one.
 */
#include "bench/soak/QtMessages.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> warnings{0};
constexpr int Shown = 10;

void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    // Threads may log at once; the atomic increment gives each message its own number, so the
    // limit holds. A fatal message is printed whatever its number.
    const int n = ++warnings;
    if (n <= Shown || type == QtFatalMsg)
        std::fprintf(stderr, "vantor-soak: Qt %s: %s\n",
                     type == QtWarningMsg    ? "warning"
                     : type == QtCriticalMsg ? "critical"
                                             : "fatal",
                     qPrintable(text));
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void installSoakMessageHandler()
{
    qInstallMessageHandler(handle);
}

int qtWarningCount()
{
    return warnings;
}
