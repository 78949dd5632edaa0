#pragma once

// The TCP protocol's text of a typed reply: the payload of the frame that
// answers (or pushes for) a command, or nothing for a silent reply.

#include "protocol/Reply.h"

#include <QByteArray>
#include <QString>

#include <optional>

class RequestCore;

// Takes the reply by value: a body shared by every connection (the newest
// record's 207 text) is moved on, not counted once more from each thread.
std::optional<QByteArray> tcpPayload(int command, Reply reply);

// One request as a TCP frame carries it (payload without the closing ";"),
// handled by the core and rendered as the frame's reply payload.
std::optional<QByteArray> tcpAnswer(RequestCore& core, int command, int clientId,
                                    const QString& payload);
