// vantor-client: sends one request to a Vantor server and prints the answer.

#include "tools/vantor-client/ClientOptions.h"
#include "tools/vantor-client/ClientRequest.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

namespace {
void print(FILE* stream, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}
// Every frame the server pushes after a subscribe, count of them (-1: until
// the connection ends or Ctrl+C).
int printPushes(ClientRequest& request, int count)
{
    for (int printed = 0; count < 0 || printed < count; ++printed) {
        if (request.nextPush() != ClientRequest::Outcome::Answered) {
            print(stderr, QStringLiteral("vantor-client: %1").arg(request.failure()));
            return 1;
        }
        print(stdout, request.payload());
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    const ClientOptionsParse parse = parseClientOptions(app.arguments());
    if (parse.helpRequested) {
        print(stdout, clientUsage());
        return 0;
    }
    if (!parse.error.isEmpty()) {
        print(stderr, QStringLiteral("vantor-client: %1\n\n%2").arg(parse.error, clientUsage()));
        return 2;
    }

    ClientRequest request(parse.options);
    for (;;) {
        switch (request.run()) {
        case ClientRequest::Outcome::Answered:
            print(stdout, request.payload());
            if (parse.options.subscribes)
                return printPushes(request, parse.options.count);
            break;
        case ClientRequest::Outcome::Sent:
            break;
        default:
            print(stderr, QStringLiteral("vantor-client: %1").arg(request.failure()));
            return 1;
        }
        if (parse.options.watchMs < 0)
            return 0;
        QThread::msleep(static_cast<unsigned long>(parse.options.watchMs));
    }
}
