#include "web/DashboardClient.h"

#include "protocol/CommandCode.h"
#include "protocol/InputGate.h"
#include "web/DashboardMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

namespace {
RequestCore::Options coreOptions(const RequestSources& sources, const QWebSocket& socket,
                                 const DashboardClient::Limits& limits, PushBodyCache* bodies)
{
    RequestCore::Options options;
    options.pushBodies = bodies;
    options.maxClientNameLength = limits.clientNameLength;
    options.documentsFolder = sources.documentsFolder;
    options.peer = socket.peerAddress();
    options.inputGate = sources.inputGate;
    options.race = sources.race;
    return options;
}
} // namespace

DashboardClient::DashboardClient(QWebSocket* socket, const RequestSources& sources,
                                 const Limits& limits, PushBodyCache* bodies, QObject* parent)
    : QObject(parent), socket(socket), inputGate(sources.inputGate), limits(limits),
      core(sources.records, *this, coreOptions(sources, *socket, limits, bodies)),
      sampleHead(dashboardHead("sample", QJsonValue::Undefined)),
      raceHead(dashboardHead("race", QJsonValue::Undefined))
{
    socket->setParent(this);
    connect(socket, &QWebSocket::textMessageReceived, this, &DashboardClient::onText);
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this] { send(dashboardError(QStringLiteral("messages are JSON text"))); });
    // Everything the socket has queued has left: a held sample may go.
    connect(socket, &QWebSocket::bytesWritten, this, [this] {
        if (unsentBytes() <= 0)
            sendPendingSample();
    });
    connect(socket, &QWebSocket::disconnected, this, &DashboardClient::closed);
}

DashboardClient::~DashboardClient()
{
    // The socket, a child, outlives the members its signals would reach.
    socket->disconnect(this);
}

void DashboardClient::logLine(const QString& text, int level)
{
    emit logLineRequested(text, level);
}

void DashboardClient::chatMacro(int index)
{
    emit chatMacroRequested(index);
}

void DashboardClient::simulatorCommand(int kind, int arg1, int arg2)
{
    emit simulatorCommandRequested(kind, arg1, arg2);
}

void DashboardClient::keyPress(int key)
{
    emit keyRequested(key);
}

void DashboardClient::onText(const QString& text)
{
    if (!cut)
        handle(DashboardMessage::parse(text));
}

QHostAddress DashboardClient::peerAddress() const
{
    return socket->peerAddress();
}

qint64 DashboardClient::unsentBytes() const
{
    // What the socket holds, whoever queued it: the answers and samples
    // sent here, and what the socket sends by itself (pongs, close frames).
    return socket->bytesToWrite();
}

void DashboardClient::checkUnsent()
{
    if (!cut && unsentBytes() > limits.maxUnsentBytes)
        cutOff();
}

void DashboardClient::cutOff()
{
    cut = true;
    pendingSample.clear();
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("answers not read"));
    // The close frame waits behind what the browser did not read; it gets
    // a moment, then the connection goes without it.
    QTimer::singleShot(limits.closeGraceMs, socket, [socket = socket] { socket->abort(); });
}

void DashboardClient::handle(const DashboardMessage& message)
{
    if (!message.isValid()) {
        send(dashboardError(message.error, message.id));
        return;
    }
    const int command = message.request.command;
    if (command == DashboardMessage::InputQuery) {
        inputAsked = true;
        sendInputState(message.id);
        return;
    }
    const Reply reply = core.handle(message.request);
    if (reply.kind == Reply::Kind::Answer) {
        // What the old subscription still holds back here must not follow
        // the answer that ended or replaced it; pushes carry the id of the
        // message that asked for them, as TCP pushes carry the request's
        // client id. 214 ends both subscriptions.
        const bool samples =
            command == code(CommandCode::Subscribe) || command == code(CommandCode::Unsubscribe);
        const bool race =
            command == code(CommandCode::SubscribeRace) || command == code(CommandCode::Unsubscribe);
        if (samples) {
            if (!pendingSample.isEmpty())
                ++replaced;
            pendingSample.clear();
            subscriptionId = message.id;
            sampleHead = dashboardHead("sample", message.id);
        }
        if (race) {
            pendingRace.clear();
            raceSubscriptionId = message.id;
            raceHead = dashboardHead("race", message.id);
        }
    }
    const QByteArray answer = dashboardReply(message, reply);
    if (!answer.isEmpty())
        send(answer);
    if (command == code(CommandCode::Subscribe) || command == code(CommandCode::SubscribeRace) ||
        command == code(CommandCode::Unsubscribe))
        emit subscriptionChanged();
}

void DashboardClient::sendInputState(const QJsonValue& id)
{
    const bool allowed =
        !inputGate ||
        inputGate->allows(socket->peerAddress(), [this](const QString& line, int level) {
            emit logLineRequested(line, level);
        });
    send(dashboardAnswer("input", compactJson({{QStringLiteral("allowed"), allowed}}), id));
}

void DashboardClient::inputSettingChanged()
{
    if (inputAsked)
        sendInputState(QJsonValue::Undefined);
}

void DashboardClient::send(const QByteArray& message)
{
    if (cut)
        return;
    if (unsentBytes() + message.size() > limits.maxUnsentBytes) {
        cutOff();
        return;
    }
    socket->sendTextMessage(QString::fromUtf8(message));
    // Out now rather than when this thread's event loop next sees the
    // socket writable: a worker sends to dozens of browsers per sample, and
    // the first would otherwise wait for the last one's frame to be built.
    socket->flush();
}

void DashboardClient::push(const FeedRecord& record)
{
    if (cut)
        return;
    const auto rendered = [](const char* type, const RequestCore::Push& frame,
                             const QByteArray& head, const QJsonValue& id) {
        return frame.reply.kind == Reply::Kind::Answer
                   ? dashboardAnswer(head, type, frame.reply.body)
                   : dashboardError(QString::fromStdString(frame.reply.reason), id);
    };
    if (const std::optional<RequestCore::Push> frame = core.push(record, unsentBytes())) {
        if (!pendingSample.isEmpty())
            ++replaced;
        pendingSample = rendered("sample", *frame, sampleHead, subscriptionId);
    }
    if (const std::optional<RequestCore::Push> frame = core.pushRace(unsentBytes()))
        pendingRace = rendered("race", *frame, raceHead, raceSubscriptionId);
    if (unsentBytes() <= 0)
        sendPendingSample();
}

void DashboardClient::sendPendingSample()
{
    for (QByteArray* pending : {&pendingSample, &pendingRace}) {
        if (pending->isEmpty())
            continue;
        const QByteArray message = std::move(*pending);
        pending->clear();
        send(message);
    }
}
