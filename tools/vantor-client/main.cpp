// vantor-client: sends one request to a Vantor server and prints the answer.

#include "tools/vantor-client/ClientExit.h"
#include "tools/vantor-client/ClientOptions.h"
#include "tools/vantor-client/ClientRequest.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

namespace {
// Ends the text with a newline unless it has one. The flush lets a reader on a pipe see each frame
// as it comes.
void print(FILE* stream, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int status(ClientExit exit)
{
    return static_cast<int>(exit);
}

// Every frame the server pushes after a subscribe, count of them (-1: until
// the connection ends or Ctrl+C).
int printPushes(ClientRequest& request, int count)
{
    // Without a limit the loop ends only through a failed wait. That wait has no timeout, so the
    // failure is a closed connection and the status is 4, even after many printed frames.
    for (int printed = 0; count < 0 || printed < count; ++printed) {
        const ClientRequest::Outcome outcome = request.nextPush();
        if (outcome != ClientRequest::Outcome::Answered) {
            print(stderr, QStringLiteral("vantor-client: %1").arg(request.failure()));
            return status(clientExit(outcome, QString()));
        }
        print(stdout, request.payload());
    }
    return status(ClientExit::Answered);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    const ClientOptionsParse parse = parseClientOptions(app.arguments());
    if (parse.helpRequested) {
        print(stdout, clientUsage());
        return status(ClientExit::Answered);
    }
    if (!parse.error.isEmpty()) {
        print(stderr, QStringLiteral("vantor-client: %1\n\n%2").arg(parse.error, clientUsage()));
        return status(ClientExit::Usage);
    }

    // Made once, outside the loop, so that a watch keeps using the same connection while it lasts.
    ClientRequest request(parse.options);
    for (;;) {
        const ClientRequest::Outcome outcome = request.run();
        const ClientExit exit = clientExit(outcome, request.payload());
        switch (outcome) {
        case ClientRequest::Outcome::Answered:
            print(stdout, request.payload());
            // Pushes are awaited only after a real acceptance. A subscription answered with an
            // error or a refusal falls through and returns 5 or 6, as waiting for frames could
            // then last forever.
            if (parse.options.subscribes && exit == ClientExit::Answered)
                return printPushes(request, parse.options.count);
            break;
        case ClientRequest::Outcome::Sent:
            break;
        default:
            // A failed request ends a watch as well, unlike an answer that reports an error.
            print(stderr, QStringLiteral("vantor-client: %1").arg(request.failure()));
            return status(exit);
        }
        // A watch goes on through refusals and errors: each answer is shown.
        if (parse.options.watchMs < 0)
            return status(exit);
        // The pause starts after the answer, so with --watch 1000 and answers taking 200 ms,
        // requests go out about every 1200 ms.
        QThread::msleep(static_cast<unsigned long>(parse.options.watchMs));
    }
}
