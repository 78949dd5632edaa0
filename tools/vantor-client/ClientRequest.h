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
    // After a subscribe's answer: waits, without a time limit, for the next
    // frame the server pushes; payload() is its text.
    Outcome nextPush();

    QString payload() const { return answer; }
    // What went wrong, for the user.
    QString failure() const { return problem; }

private:
    bool connectToServer();
    Outcome waitForAnswer(int timeoutMs); // -1: no limit
    QString where() const;

    ClientOptions options;
    QTcpSocket socket;
    QString answer;
    QString problem;
};
