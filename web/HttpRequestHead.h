#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// The head of one HTTP/1.x request: request line and header fields, as far
// as the dashboard's listener needs them. Header names compare without case.
struct HttpRequestHead
{
    QByteArray method;
    QByteArray target; // as sent: path and optional query
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> fields;

    // The first field of that name, blanks trimmed; empty when absent.
    QByteArray field(const QByteArray& name) const;
    // A request to turn the connection into a WebSocket.
    bool asksWebSocketUpgrade() const;
    // The target's path without the query.
    QByteArray path() const;

    // The length of the head (up to and including its blank line) at the
    // start of bytes, or 0 while the blank line has not arrived.
    static int headLength(const QByteArray& bytes);
    // Parses a complete head; false for anything that is not a well-formed
    // HTTP/1.x request head.
    bool parse(const QByteArray& head);
};
