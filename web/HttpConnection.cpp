#include "web/HttpConnection.h"

#include "web/HttpReply.h"
#include "web/HttpRequestHead.h"
#include "web/PageFiles.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

HttpConnection::HttpConnection(QTcpSocket* socket, const Limits& limits, QObject* parent)
    : QObject(parent), socket(socket), limits(limits)
{
    socket->setParent(this);
    // Qt stops taking bytes off the network beyond this, so a head without
    // an end costs no more than the limit.
    socket->setReadBufferSize(limits.maxHeadBytes + 1);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readHead);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);

    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        if (answered) {
            this->socket->abort();
            deleteLater();
        } else {
            finish(httpErrorReply(408));
        }
    });
    deadline.start(limits.headTimeoutMs);
    // Bytes may have come with the connection already.
    QMetaObject::invokeMethod(this, &HttpConnection::readHead, Qt::QueuedConnection);
}

void HttpConnection::readHead()
{
    if (answered)
        return;
    const QByteArray seen = socket->peek(limits.maxHeadBytes + 1);
    const int length = HttpRequestHead::headLength(seen);
    if (length == 0 || length > limits.maxHeadBytes) {
        if (seen.size() > limits.maxHeadBytes)
            finish(httpErrorReply(431));
        return;
    }

    HttpRequestHead head;
    if (!head.parse(seen.left(length))) {
        finish(httpErrorReply(400));
        return;
    }
    if (head.asksWebSocketUpgrade() && head.field("Sec-WebSocket-Key").isEmpty()) {
        // Not a handshake the WebSocket side could answer.
        finish(httpErrorReply(400));
        return;
    }
    if (head.asksWebSocketUpgrade() && head.method == "GET" && originMatchesHost(head)) {
        answered = true;
        deadline.stop();
        disconnect(socket, nullptr, this, nullptr);
        socket->setReadBufferSize(0);
        socket->setParent(nullptr);
        emit upgradeRequested(socket);
        deleteLater();
        return;
    }
    socket->read(length);
    answer(head);
}

namespace {
// A name a page on the internet cannot take over by pointing its own
// domain at this machine (DNS rebinding): an address, or a name of the
// local network.
bool isLocalHostName(const QString& host)
{
    if (!QHostAddress(host).isNull())
        return true;
    const QString name = host.toLower();
    return !name.contains(QLatin1Char('.')) || name.endsWith(QLatin1String(".local")) ||
           name.endsWith(QLatin1String(".lan")) || name.endsWith(QLatin1String(".home.arpa"));
}
} // namespace

bool HttpConnection::originMatchesHost(const HttpRequestHead& head) const
{
    // Programs send no Origin; a browser does, and only the page served
    // here may open the WebSocket, not any site the user happens to visit.
    const QByteArray origin = head.field("Origin");
    if (origin.isEmpty())
        return true;
    const QUrl from(QString::fromLatin1(origin));
    const QUrl host(QStringLiteral("http://") + QString::fromLatin1(head.field("Host")));
    return from.scheme() == QLatin1String("http") && host.isValid() && !host.host().isEmpty() &&
           isLocalHostName(host.host()) &&
           from.host().compare(host.host(), Qt::CaseInsensitive) == 0 &&
           from.port(80) == host.port(80);
}

void HttpConnection::answer(const HttpRequestHead& head)
{
    if (head.asksWebSocketUpgrade()) {
        finish(httpErrorReply(head.method == "GET" ? 403 : 405));
        return;
    }
    if (head.method != "GET" && head.method != "HEAD") {
        finish(httpErrorReply(405));
        return;
    }
    // HEAD: the same head as GET, without the body.
    const auto headOnly = [&head](const QByteArray& reply) {
        return head.method == "HEAD" ? reply.left(reply.indexOf("\r\n\r\n") + 4) : reply;
    };
    if (const std::optional<PageFile> file = pageFile(head.path()))
        finish(headOnly(httpReply(200, file->contentType, file->body)));
    else
        finish(headOnly(httpErrorReply(404)));
}

void HttpConnection::finish(const QByteArray& reply)
{
    answered = true;
    disconnect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readHead);
    socket->write(reply);
    socket->disconnectFromHost();
    // What the client sends from now on is not read; the reply gets a while
    // to leave, then the connection is cut.
    deadline.start(limits.lingerMs);
}
