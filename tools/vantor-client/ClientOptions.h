#pragma once

#include "protocol/CommandCode.h"

#include <QString>
#include <QStringList>

// What one run of vantor-client is asked to do.
struct ClientOptions
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = ports::DefaultTcp;
    int clientId = 1;
    int command = 0;
    QString argument;
    bool expectsReply = true; // the server answers every code but 201
    int watchMs = -1;         // repeat every watchMs; -1: once
    int timeoutMs = 5000;     // for connecting and for each answer
    bool subscribes = false;  // 213: after the answer, print every pushed frame
    int count = -1;           // pushed frames to print before ending; -1: no end
};

// The parse of a command line (program name first). On failure error says
// why; on --help, helpRequested is set.
struct ClientOptionsParse
{
    ClientOptions options;
    QString error;
    bool helpRequested = false;
};

ClientOptionsParse parseClientOptions(const QStringList& arguments);

// The usage text printed by --help and after a usage error.
QString clientUsage();
