/*
 * Builds a whole HTTP/1.1 response as one byte string: status line, a fixed set of headers, blank
 * line, body. Error replies go through httpReply too, so they carry the same headers as page
 * files.
 */
#include "web/HttpReply.h"

namespace {
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}
} // namespace

QByteArray httpReply(int status, const QByteArray& contentType, const QByteArray& body)
{
    // The length counts the body's bytes. It stays that of the full body when HttpConnection cuts
    // the body off for a HEAD request.
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                       "\r\nContent-Type: " + contentType +
                       "\r\nContent-Length: " + QByteArray::number(body.size()) +
                       "\r\nCache-Control: no-cache"
                       "\r\nX-Content-Type-Options: nosniff"
                       "\r\nContent-Security-Policy: default-src 'self'; connect-src 'self' ws: "
                       "wss:; img-src 'self' data:; media-src 'self' blob:"
                       "\r\nConnection: close\r\n";
    if (status == 405)
        reply += "Allow: GET, HEAD\r\n";
    if (status == 503)
        reply += "Retry-After: 5\r\n";
    // Each header line already ends in CRLF, so one more makes the blank line that ends the head.
    return reply + "\r\n" + body;
}

QByteArray httpErrorReply(int status)
{
    // For 404 the body is "404 Not Found" and a line feed, 14 bytes.
    return httpReply(status, "text/plain; charset=utf-8",
                     QByteArray::number(status) + ' ' + reasonPhrase(status) + '\n');
}
