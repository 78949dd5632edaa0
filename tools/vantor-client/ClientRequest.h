#pragma once

#include "tools/vantor-client/ClientOptions.h"

#include <QString>
#include <QTcpSocket>

// One connection to a server over which requests go out and answers come back.
class ClientRequest
{
public:
    enum class Outcome
    {
        Answered,
        Sent,
        Unreachable,
        NoAnswer,
        Closed
    };

    explicit ClientRequest(const ClientOptions& options);

    // Connects if not connected yet, sends the request and, when the command
    // has an answer, waits for it. payload() is the answer's text.
    Outcome run();

    QString payload() const { return answer; }
    // What went wrong, for the user.
    QString failure() const { return problem; }

private:
    bool connectToServer();
    Outcome waitForAnswer();
    QString where() const;

    ClientOptions options;
    QTcpSocket socket;
    QString answer;
    QString problem;
};
