// The dashboard port as a browser (or an attacker) sees its HTTP side.

#include "tests/support/IsolatedTestMain.h"
#include "web/WebDashboard.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <memory>

namespace {
// The defaults describe a failed exchange: when the connection cannot be made, exchange() returns
// them unchanged, with closed still false.
struct Response
{
    int status = 0;   // 0: no status line came back
    QByteArray head;
    QByteArray body;
    bool closed = false; // the server closed the connection
};

// Sends the bytes, then reads until the server closes or timeoutMs passes.
Response exchange(quint16 port, const QByteArray& request, int timeoutMs = 5000,
                  const QHostAddress& from = QHostAddress())
{
    QTcpSocket socket;
    // Binding before connecting fixes the address the server sees, which the tests of the
    // per-address limits depend on. Port 0 lets the system choose a free one.
    if (!from.isNull())
        socket.bind(from, 0);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    // Waiting in slices of 50 ms lets the loop notice both a closed connection and the deadline.
    // An answer that leaves the connection open, such as a 101, therefore takes the full
    // timeoutMs.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
        socket.waitForReadyRead(50);
        bytes += socket.readAll();
    }
    // Bytes that came in together with the close are still in the socket's buffer.
    bytes += socket.readAll();
    Response response;
    response.closed = socket.state() != QAbstractSocket::ConnectedState;
    // The first blank line divides head from body. If none came, all that was received counts as
    // head and the body is empty.
    const int end = bytes.indexOf("\r\n\r\n");
    response.head = end < 0 ? bytes : bytes.left(end);
    response.body = end < 0 ? QByteArray() : bytes.mid(end + 4);
    // "HTTP/1.1 404 Not Found" splits at its spaces, so the second part is 404. value(0) gives an
    // empty line when nothing was received, and status then stays 0.
    const QList<QByteArray> statusLine = response.head.split('\n').value(0).split(' ');
    if (statusLine.size() >= 2 && statusLine.at(0).startsWith("HTTP/1.1"))
        response.status = statusLine.at(1).toInt();
    return response;
}

// The target goes into the request line exactly as given, without escaping or normalizing, so that
// the tests can send paths a browser would clean up first.
QByteArray get(const QByteArray& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// A connection that is open and has sent part of a head, from that address.
std::unique_ptr<QTcpSocket> holdHead(quint16 port, const QHostAddress& from)
{
    // The caller must keep the returned socket: destroying it closes the connection and gives up
    // the place it occupies. As no blank line is sent, the server goes on waiting for the rest of
    // the head.
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(from, 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (socket->waitForConnected(5000)) {
        socket->write("GET / HTTP/1.1\r\n");
        socket->waitForBytesWritten(1000);
    }
    return socket;
}

// All three are loopback addresses, so one machine can pose as three different clients.
const QHostAddress First(QStringLiteral("127.0.0.1"));
const QHostAddress Second(QStringLiteral("127.0.0.2"));
const QHostAddress Third(QStringLiteral("127.0.0.3"));
} // namespace

class TestWebHttp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageFiles_data();
    void pageFiles();
    void refusedRequests_data();
    void refusedRequests();
    void longHeadIsRefused();
    void slowHeadIsCut();
    void headInPiecesIsAnswered();
    void upgradeFromForeignPageIsRefused_data();
    void upgradeFromForeignPageIsRefused();
    void answeredAsHttpAllows_data();
    void answeredAsHttpAllows();
    void connectionsOverTheLimitsGet503();
    void headsPerAddressAreLimited();
    void closedWebSocketsMakeRoom();

private:
    void restart(const WebListener::Limits& limits);

private:
    // The listener runs in the dashboard's own thread, so this thread's
    // blocking client calls do not hold it up.
    std::unique_ptr<WebDashboard> dashboard;
    quint16 port = 0;
};

// Runs before every test and every data row, so each starts with a new dashboard. The short head
// timeout lets slowHeadIsCut() finish soon; tests that call restart() with limits of their own do
// not get it.
void TestWebHttp::init()
{
    WebListener::Limits limits;
    limits.http.headTimeoutMs = 1500;
    restart(limits);
}

// Ends the old dashboard before starting the next. Port 0 makes the system pick a free port, so
// port has to be read again after each start, and sockets opened earlier belong to the dashboard
// that is gone.
void TestWebHttp::restart(const WebListener::Limits& limits)
{
    dashboard.reset();
    dashboard = std::make_unique<WebDashboard>(
        RequestSources{}, limits, nullptr);
    dashboard->setListenAddress(QHostAddress::LocalHost);
    QVERIFY(dashboard->start(0));
    port = dashboard->port();
}

void TestWebHttp::cleanup()
{
    dashboard.reset();
}

void TestWebHttp::pageFiles_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bodyStart");

    QTest::newRow("root is the page") << QByteArray("/") << QByteArray("text/html") << QByteArray("<!doctype html>");
    QTest::newRow("page by name") << QByteArray("/index.html") << QByteArray("text/html") << QByteArray("<!doctype html>");
    QTest::newRow("query ignored") << QByteArray("/?x=1") << QByteArray("text/html") << QByteArray("<!doctype html>");
    // An empty bodyStart matches any body; for such a row pageFiles() checks only that the body is
    // not empty.
    QTest::newRow("style") << QByteArray("/dashboard.css") << QByteArray("text/css") << QByteArray();
    QTest::newRow("script") << QByteArray("/dashboard.js") << QByteArray("text/javascript") << QByteArray();
    // The hex escape ends at P, which is not a hex digit, so the bytes are 0x89 followed by PNG,
    // the start of every PNG file.
    QTest::newRow("icon") << QByteArray("/icon.png") << QByteArray("image/png") << QByteArray("\x89PNG");
}

void TestWebHttp::pageFiles()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bodyStart);

    const Response response = exchange(port, get(target));
    QCOMPARE(response.status, 200);
    QVERIFY2(response.head.contains("\r\nContent-Type: " + contentType), response.head);
    // Compared with the bytes that really arrived. The line end after the number matters: without
    // it, a body of 12 bytes would also match a length of 123.
    QVERIFY(response.head.contains("\r\nContent-Length: " + QByteArray::number(response.body.size()) + "\r\n"));
    QVERIFY(!response.body.isEmpty());
    QVERIFY(response.body.startsWith(bodyStart));
    QVERIFY(response.closed);
}

// Each request ends its head with a blank line, so the server can judge it at once and the status
// does not come from a timeout. Unknown or disguised paths expect 404, other methods 405 and
// malformed heads 400.
void TestWebHttp::refusedRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    QTest::newRow("unknown file") << get("/nothing.html") << 404;
    QTest::newRow("folder of the resources") << get("/web/index.html") << 404;
    QTest::newRow("parent folder") << get("/../index.html") << 404;
    QTest::newRow("parent folder escaped") << get("/%2e%2e/index.html") << 404;
    QTest::newRow("dot dot alone") << get("/..") << 404;
    QTest::newRow("hidden name") << get("/.index.html") << 404;
    QTest::newRow("absolute file path") << get("/etc/passwd") << 404;
    // Qt reads a name starting with ":/" as a path into the program's resources, so a target used
    // directly as a file name could open the page here.
    QTest::newRow("resource path") << get(":/web/index.html") << 404;
    QTest::newRow("double slash") << get("//index.html") << 404;
    QTest::newRow("backslash") << get("/..\\index.html") << 404;
    QTest::newRow("absolute form") << get("http://127.0.0.1/etc/passwd") << 404;
    QTest::newRow("POST") << QByteArray("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi") << 405;
    QTest::newRow("PUT") << QByteArray("PUT /index.html HTTP/1.1\r\nHost: x\r\n\r\n") << 405;
    QTest::newRow("DELETE") << QByteArray("DELETE /index.html HTTP/1.1\r\nHost: x\r\n\r\n") << 405;
    // The asterisk is no path at all, yet the method decides the answer: 405, not 404.
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n") << 405;
    QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << 400;
    QTest::newRow("bare CR in a line") << QByteArray("GET / HTTP/1.1\r\nHost: x\ry\r\n\r\n") << 400;
    QTest::newRow("upgrade without a key")
        << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n")
        << 400;
    QTest::newRow("field without colon") << QByteArray("GET / HTTP/1.1\r\nHost\r\n\r\n") << 400;
}

void TestWebHttp::refusedRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    const Response response = exchange(port, request);
    QCOMPARE(response.status, status);
    QVERIFY(response.closed);
    // The right status is not enough: a refusal must not carry the page along either.
    QVERIFY(!response.body.contains("<!doctype html>"));
    if (status == 405)
        QVERIFY(response.head.contains("\r\nAllow: GET"));
}

void TestWebHttp::longHeadIsRefused()
{
    // A head that never ends; far more than the limit is offered.
    QByteArray request = "GET / HTTP/1.1\r\nHost: x\r\n";
    // Each line adds 112 bytes, so more than 9000 are needed for 1 MiB. The blank line is left out
    // on purpose: the refusal has to come from the length, before any end of the head is seen.
    while (request.size() < 1024 * 1024)
        request += "X-Filler: " + QByteArray(100, 'a') + "\r\n";
    const Response response = exchange(port, request);
    QCOMPARE(response.status, 431);
    QVERIFY(response.closed);
}

void TestWebHttp::slowHeadIsCut()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(5000));
    // A byte now and then, never the end of the head.
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // A byte goes out at most every 200 ms, while init() allows 1500 ms for the head. A timeout
    // that started anew with each byte would never run out, and the loop would reach its 10 s.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10000) {
        socket.write("X");
        socket.waitForReadyRead(200);
        received += socket.readAll();
    }
    received += socket.readAll();
    QVERIFY2(socket.state() != QAbstractSocket::ConnectedState, "still connected after 10 s");
    QVERIFY2(received.startsWith("HTTP/1.1 408 "), received);
}

void TestWebHttp::headInPiecesIsAnswered()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(5000));
    // The cuts fall inside the method, inside the path and between CR and LF. The pause after each
    // piece makes it likely that the server reads them separately; together the pauses take about
    // 150 ms, well within the head timeout.
    for (const char* piece : {"GE", "T /dashboard", ".css HTTP/1.1\r", "\nHost: x\r\n", "\r\n"}) {
        socket.write(piece);
        socket.waitForBytesWritten(1000);
        QTest::qWait(30);
    }
    // The answer may already have been read while qWait() ran the event loop, and
    // waitForReadyRead() reports only new data, so bytesAvailable() is asked first.
    QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0 || socket.waitForReadyRead(100), 5000);
    QVERIFY(socket.readAll().startsWith("HTTP/1.1 200 OK\r\n"));
}

// The port 1 in these rows is not the one the dashboard listens on: the origin is measured against
// the Host field of the same request, not against the real port.
void TestWebHttp::upgradeFromForeignPageIsRefused_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<int>("status");

    // A page from elsewhere that the user opened must not reach the WebSocket.
    QTest::newRow("other site") << QByteArray("127.0.0.1:1") << QByteArray("http://example.com") << 403;
    QTest::newRow("other port") << QByteArray("127.0.0.1:1") << QByteArray("http://127.0.0.1:2") << 403;
    QTest::newRow("secure origin") << QByteArray("127.0.0.1:1") << QByteArray("https://127.0.0.1:1") << 403;
    // A site whose name was pointed at this machine (DNS rebinding).
    QTest::newRow("rebound public name") << QByteArray("dash.example.com:1")
                                         << QByteArray("http://dash.example.com:1") << 403;
    // The page itself, reached by address or by a local name.
    QTest::newRow("page by address") << QByteArray("127.0.0.1:1") << QByteArray("http://127.0.0.1:1") << 101;
    QTest::newRow("page by local name") << QByteArray("racing-pc.local:1")
                                        << QByteArray("http://racing-pc.local:1") << 101;
    QTest::newRow("page by IPv6 address") << QByteArray("[::1]:1") << QByteArray("http://[::1]:1") << 101;
}

void TestWebHttp::upgradeFromForeignPageIsRefused()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(int, status);
    const QByteArray request = "GET / HTTP/1.1\r\nHost: " + host +
                               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Origin: " + origin + "\r\n\r\n";
    // A successful upgrade leaves the connection open, so exchange() would wait out its whole
    // timeout; one second is enough to receive the 101.
    const Response response = exchange(port, request, status == 101 ? 1000 : 5000);
    QCOMPARE(response.status, status);
}

void TestWebHttp::answeredAsHttpAllows_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("withBody");

    QTest::newRow("GET") << get("/") << true;
    QTest::newRow("HEAD: the same head, no body")
        << QByteArray("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n") << false;
    QTest::newRow("bare line feeds") << QByteArray("GET / HTTP/1.1\nHost: x\n\n") << true;
    QTest::newRow("line feeds mixed with CR LF")
        << QByteArray("GET / HTTP/1.1\nHost: x\r\n\n") << true;
}

void TestWebHttp::answeredAsHttpAllows()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, withBody);

    // An ordinary GET supplies the length and body that each row is measured against, so the test
    // needs no fixed page size.
    const Response page = exchange(port, get("/"));
    const Response response = exchange(port, request);
    QCOMPARE(response.status, 200);
    // HEAD announces the length GET sends.
    QVERIFY2(response.head.contains("\r\nContent-Length: " + QByteArray::number(page.body.size())),
             response.head);
    QCOMPARE(response.body, withBody ? page.body : QByteArray());
    QVERIFY(response.closed);
}

void TestWebHttp::connectionsOverTheLimitsGet503()
{
    WebListener::Limits limits;
    // Three connections in all, two from one address. With two held from First, its third is
    // refused although the total has room. One more from Second makes three, and then Third is
    // refused without having any connection of its own.
    limits.connections = ConnectionLimits{3, 2};
    restart(limits);

    const auto a = holdHead(port, First);
    const auto b = holdHead(port, First);
    // The dashboard accepts connections in its own thread; the pause gives it time to count the
    // held ones before the next arrives.
    QTest::qWait(100);
    const Response overAddress = exchange(port, get("/"), 5000, First);
    QCOMPARE(overAddress.status, 503);
    QVERIFY(overAddress.head.contains("\r\nRetry-After: "));
    QVERIFY(overAddress.closed);

    const auto c = holdHead(port, Second);
    QTest::qWait(100);
    const Response overTotal = exchange(port, get("/"), 5000, Third);
    QCOMPARE(overTotal.status, 503);
    QVERIFY(overTotal.head.contains("\r\nRetry-After: "));

    // One ends: room for another.
    b->abort();
    // The server has to notice the abort before the place is free. Then only a and c are left, two
    // of three.
    QTest::qWait(200);
    QCOMPARE(exchange(port, get("/"), 5000, Third).status, 200);
}

void TestWebHttp::headsPerAddressAreLimited()
{
    // Connections that trickle their heads fill the slots of their own
    // address only.
    WebListener::Limits limits;
    // The total of 10 is far from reached here, so the 503 can come only from the limit of 2 per
    // address. Second still gets its page while First is full.
    limits.maxPendingHeads = 10;
    limits.headsPerAddress = 2;
    restart(limits);

    const auto a = holdHead(port, First);
    const auto b = holdHead(port, First);
    QTest::qWait(100);
    const Response refused = exchange(port, get("/"), 5000, First);
    QCOMPARE(refused.status, 503);
    QVERIFY(refused.head.contains("\r\nRetry-After: "));
    QCOMPARE(exchange(port, get("/"), 5000, Second).status, 200);
}

void TestWebHttp::closedWebSocketsMakeRoom()
{
    WebListener::Limits limits;
    limits.connections = ConnectionLimits{2, 2};
    restart(limits);
    const QByteArray upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    // Far more WebSockets one after another than the limit holds at once.
    for (int i = 0; i < 6; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(upgrade);
        QVERIFY(socket.waitForReadyRead(5000));
        QVERIFY2(socket.readAll().startsWith("HTTP/1.1 101"), QByteArray::number(i));
        // Drops the connection without a WebSocket close frame, as a browser that vanishes would;
        // the pause lets the server notice before the next round.
        socket.abort();
        QTest::qWait(150);
    }
}

VANTOR_TEST_GUILESS_MAIN(TestWebHttp)
#include "tst_webhttp.moc"
