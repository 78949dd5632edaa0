#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class QWebSocket;
struct DashboardMessage;

// One browser on the dashboard's WebSocket. Its requests go to the request
// handling both transports share; its answers and pushed samples go back as
// JSON text messages. A slow browser holds at most one unsent sample: a
// newer one replaces it.
class DashboardClient : public QObject
{
    Q_OBJECT

public:
    // The request handling: the JSON answer body for a request code and its
    // TCP payload, as the TCP server gives it.
    using Requests = std::function<QByteArray(int code, const QString& payload)>;

    // More unsent answer bytes than this and the browser is cut off: it
    // asks faster than it reads.
    static constexpr qint64 MaxUnsentBytes = 8 * 1024 * 1024;

    // Takes the socket over (it becomes this object's child).
    DashboardClient(QWebSocket* socket, Requests requests, QObject* parent);

    // A pushed sample's body; sent now if nothing is unsent, else kept
    // (replacing an older one) until the socket has sent what it holds.
    void pushSample(const QByteArray& body);

    qint64 skippedSamples() const { return skipped; }

signals:
    void chatMacroRequested(int id); // zero-based, as the TCP server's signal
    void keyRequested(int key);
    void closed();

private:
    void onText(const QString& text);
    void handle(const DashboardMessage& message);
    void send(const QByteArray& message);
    void sendPendingSample();
    qint64 unsentBytes() const { return queuedBytes - writtenBytes; }

    QWebSocket* socket;
    Requests requests;
    QByteArray pendingSample;
    qint64 queuedBytes = 0;  // message bytes handed to the socket
    qint64 writtenBytes = 0; // bytes the socket has passed to the system
    qint64 skipped = 0;
};
