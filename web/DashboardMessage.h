#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// One message a browser sends over the dashboard's WebSocket, read into the
// request code and payload the TCP protocol uses for the same thing, so that
// both transports go through one request handling.
struct DashboardMessage
{
    int code = 0;          // the TCP request code; 0 when the message is bad
    QString payload;       // as the TCP request's payload, without the closing ";"
    QString error;         // why the message is bad (one line)
    QJsonValue id;         // the client's "id" member, echoed in the answer; undefined if none

    // Not a TCP request: whether this browser may send commands.
    static constexpr int InputQuery = -1;

    bool isValid() const { return code != 0; }

    static DashboardMessage parse(const QString& text);
};

// The answer to a request as a WebSocket message: the request core's JSON
// body (an object or an array) with a "type" member (and the request's
// "id") put in front, without parsing the body again.
QByteArray dashboardAnswer(const char* type, const QByteArray& body, const QJsonValue& id = {});
