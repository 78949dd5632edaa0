#pragma once

#include "protocol/Reply.h"
#include "protocol/Request.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// One message a browser sends over the dashboard's WebSocket, read into the
// typed request the request core takes (the TCP side reads its payloads
// into the same), and the answer to it rendered as a WebSocket message.
//
// A new message kind is one row in the table in DashboardMessage.cpp: its
// name, the "type" of its answer and the function that reads its value into
// a Request (or a kind the dashboard answers itself, like "input").
struct DashboardMessage
{
    // Not a request code: whether this browser may send commands.
    static constexpr int InputQuery = -1;

    Request request;               // command 0 when the message is bad
    const char* answerType = "ok"; // the "type" of the answer when the request succeeds
    QJsonObject echo;              // for commands: what their "ok" answer repeats
    QString error;                 // why the message is bad (one line)
    QJsonValue id; // the client's "id" member, echoed in the answer; undefined if none

    bool isValid() const { return request.command != 0; }

    static DashboardMessage parse(const QString& text);
};

// The core's reply to a message as the browser gets it; empty for a reply
// that sends nothing.
QByteArray dashboardReply(const DashboardMessage& message, const Reply& reply);

// A JSON object as one compact line, as every dashboard message is written.
QByteArray compactJson(const QJsonObject& object);

// An error answer: {"type":"error","error":"<why>"} (with the id, if any).
QByteArray dashboardError(const QString& why, const QJsonValue& id = QJsonValue(QJsonValue::Undefined));

// An answer as a WebSocket message: a JSON body (an object or an array)
// with a "type" member (and the request's "id") put in front, without
// parsing the body again.
QByteArray dashboardAnswer(const char* type, const QByteArray& body, const QJsonValue& id = QJsonValue(QJsonValue::Undefined));

// The same in two steps, for answers of one type and id that are sent
// again and again (pushed samples): the head once, then each body behind it.
QByteArray dashboardHead(const char* type, const QJsonValue& id);
QByteArray dashboardAnswer(const QByteArray& head, const char* type, const QByteArray& body);
