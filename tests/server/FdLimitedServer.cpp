// A Vantor server in a process of its own with few descriptors
// (RLIMIT_NOFILE lowered to the first argument), for the test of running
// out of them. Prints "port N" once it listens and every log line as
// "log: TEXT"; runs until it is ended.

#include "app/AppSettings.h"
#include "server/VantorServer.h"
#include "tests/support/ServerSources.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("vantor.ini")), nullptr);
    testsupport::StoreSources sources(settings);
    VantorServer server(sources.sources(), nullptr);
    server.setListenAddress(QHostAddress::LocalHost);
    QObject::connect(&server, &VantorServer::sigDebugString, [](const QString& text) {
        std::printf("log: %s\n", qPrintable(text));
        std::fflush(stdout);
    });
    server.start(quint16(0));
    if (!server.isListening())
        return 1;

    // Lowered once everything above holds its descriptors.
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(std::atoi(argv[1]));
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 3;
    std::printf("port %u\n", server.serverPort());
    std::fflush(stdout);
    return app.exec();
}
