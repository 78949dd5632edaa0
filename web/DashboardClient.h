#pragma once

#include "protocol/RequestCore.h"

#include <QByteArray>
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
    // More unsent answer bytes than this and the browser is cut off: it
    // asks faster than it reads.
    static constexpr qint64 MaxUnsentBytes = 8 * 1024 * 1024;

    // Takes the socket over (it becomes this object's child).
    DashboardClient(QWebSocket* socket, const RequestSources& sources, QObject* parent);
    ~DashboardClient() override;

    bool subscribed() const { return core.subscribed(); }
    // The subscription's frame for the record, if one falls due: sent now
    // if the socket has sent everything, else kept (replacing an older one)
    // until it has.
    void push(const FeedRecord& record);

    // The input setting changed: a browser that asked whether it may send
    // commands is told again, without asking.
    void inputSettingChanged();

    // Samples the browser did not get: held back, replaced or missed.
    quint64 skippedSamples() const { return replaced + core.skippedSamples(); }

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
    qint64 unsentBytes() const { return queuedBytes - writtenBytes; }

    QWebSocket* socket;
    InputGate* inputGate; // null: everyone may send input
    bool inputAsked = false; // the browser asked whether it may send input
    RequestCore core;
    QByteArray pendingSample;
    QByteArray pendingRace; // the same for the race record
    // The ids of the subscribe messages in force.
    QJsonValue subscriptionId{QJsonValue::Undefined};
    QJsonValue raceSubscriptionId{QJsonValue::Undefined};
    qint64 queuedBytes = 0;  // message bytes handed to the socket
    qint64 writtenBytes = 0; // bytes the socket has passed to the system
    quint64 replaced = 0;
};
