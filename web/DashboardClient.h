#pragma once

#include "protocol/RequestCore.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonValue>
#include <QObject>

#include <functional>

class QWebSocket;
struct DashboardMessage;

// One browser on the dashboard's WebSocket. Its requests go to a
// RequestCore of its own, as a TCP connection's do; answers and pushed
// samples go back as JSON text messages. A slow browser holds at most one
// unsent sample: a newer one replaces it.
class InputGate;

class DashboardClient : public QObject, private CommandSink
{
    Q_OBJECT

public:
    struct Limits
    {
        // More unsent bytes than this (everything the socket holds: answers,
        // samples, pongs, frame headers) and the browser is cut off.
        qint64 maxUnsentBytes = 8 * 1024 * 1024;
        int closeGraceMs = 2000; // for the close frame, then the connection is aborted
        int clientNameLength = 256;
    };

    // Takes the socket over (it becomes this object's child). bodies, if
    // given, is shared with the other browsers of this thread and outlives
    // this object.
    DashboardClient(QWebSocket* socket, const RequestSources& sources, const Limits& limits,
                    PushBodyCache* bodies, QObject* parent);
    ~DashboardClient() override;

    bool subscribed() const { return core.subscribed(); }
    bool sampleSubscribed() const { return core.sampleSubscribed(); }
    bool raceSubscribed() const { return core.raceSubscribed(); }
    // The subscription's frame for the record, if one falls due: sent now
    // if the socket has sent everything, else kept (replacing an older one)
    // until it has.
    void push(const FeedRecord& record);

    // The input setting changed: a browser that asked whether it may send
    // commands is told again, without asking.
    void inputSettingChanged();

    // Samples the browser did not get: held back, replaced or missed.
    quint64 skippedSamples() const { return replaced + core.skippedSamples(); }

    // Cuts the browser off if the socket holds more than the limit; also
    // for what it queues by itself (pongs to the browser's pings).
    void checkUnsent();
    QHostAddress peerAddress() const;

signals:
    void chatMacroRequested(int index); // zero-based, as the TCP server's signal
    void simulatorCommandRequested(int kind, int arg1, int arg2);
    void keyRequested(int key);
    void logLineRequested(const QString& text, int level);
    void subscriptionChanged(); // after a request that may have started or ended it
    void closed();

private:
    void logLine(const QString& text, int level) override;
    void chatMacro(int index) override;
    void keyPress(int key) override;
    void simulatorCommand(int kind, int arg1, int arg2) override;

    void onText(const QString& text);
    void handle(const DashboardMessage& message);
    void send(const QByteArray& message);
    void sendPendingSample();
    void sendInputState(const QJsonValue& id);
    qint64 unsentBytes() const;
    void cutOff();

    QWebSocket* socket;
    InputGate* inputGate; // null: everyone may send input
    bool inputAsked = false; // the browser asked whether it may send input
    const Limits limits;
    RequestCore core;
    QByteArray pendingSample;
    QByteArray pendingRace; // the same for the race record
    // The ids of the subscribe messages in force, and the heads of their
    // pushes (type and id), rendered once per subscription.
    QJsonValue subscriptionId{QJsonValue::Undefined};
    QJsonValue raceSubscriptionId{QJsonValue::Undefined};
    QByteArray sampleHead;
    QByteArray raceHead;
    quint64 replaced = 0;
    bool cut = false; // over the limit: nothing more is read or sent
};
