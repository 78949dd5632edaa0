#include "web/DashboardClient.h"

#include "server/CommandCode.h"
#include "server/InputGate.h"
#include "web/DashboardMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

namespace {
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray errorBody(const QString& why)
{
    return compact({{QStringLiteral("error"), why}});
}

RequestCore::Options coreOptions(const DashboardSources& sources, const QWebSocket& socket)
{
    RequestCore::Options options;
    options.documentsFolder = sources.documentsFolder;
    options.peer = socket.peerAddress();
    options.inputGate = sources.inputGate;
    return options;
}

// The core's answer as the browser gets it: the JSON replies as they are,
// under the kind of request; the plain-text ones of the older codes in JSON.
QByteArray answerFor(const DashboardMessage& message, const QByteArray& reply)
{
    if (reply.startsWith("{\"error\""))
        return dashboardAnswer("error", reply, message.id);
    // The commands' refusals and reasons are plain text lines.
    if (reply == "NOT ALLOWED")
        return dashboardAnswer("error", errorBody(QStringLiteral("input from this device is not allowed")),
                               message.id);
    if (reply.startsWith("ERROR: "))
        return dashboardAnswer("error", errorBody(QString::fromUtf8(reply.mid(7))), message.id);
    switch (static_cast<CommandCode>(message.code)) {
    case CommandCode::GetVariables: return dashboardAnswer("vars", reply, message.id);
    case CommandCode::GetValues: return dashboardAnswer("values", reply, message.id);
    case CommandCode::GetSession: return dashboardAnswer("session", reply, message.id);
    case CommandCode::GetAutoChatTexts: {
        const QStringList texts = QString::fromUtf8(reply).split(QLatin1Char('|'));
        if (texts.size() < 2) // "iRacing not found"
            return dashboardAnswer("error", errorBody(QString::fromUtf8(reply)), message.id);
        return dashboardAnswer("autochat",
                               compact({{QStringLiteral("texts"), QJsonArray::fromStringList(texts)}}),
                               message.id);
    }
    case CommandCode::ChatMacro:
    case CommandCode::KeyPress: {
        const QLatin1String member(message.code == int(CommandCode::ChatMacro) ? "macro" : "key");
        return dashboardAnswer("ok", compact({{member, message.payload.toInt()}}), message.id);
    }
    case CommandCode::PitCommand:
        return dashboardAnswer("ok", compact({{QStringLiteral("pit"), message.payload}}), message.id);
    default: return dashboardAnswer("ok", reply, message.id);
    }
}
} // namespace

DashboardClient::DashboardClient(QWebSocket* socket, const DashboardSources& sources,
                                 const Limits& limits, QObject* parent)
    : QObject(parent), socket(socket), inputGate(sources.inputGate), limits(limits),
      core(sources.records, *this, coreOptions(sources, *socket))
{
    socket->setParent(this);
    connect(socket, &QWebSocket::textMessageReceived, this, &DashboardClient::onText);
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this] {
        send(dashboardAnswer("error", errorBody(QStringLiteral("messages are JSON text"))));
    });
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
        send(dashboardAnswer("error", errorBody(message.error), message.id));
        return;
    }
    if (message.code == DashboardMessage::InputQuery) {
        const bool allowed =
            !inputGate || inputGate->allows(socket->peerAddress(), [this](const QString& line, int level) {
                emit logLineRequested(line, level);
            });
        send(dashboardAnswer("input", compact({{QStringLiteral("allowed"), allowed}}), message.id));
        return;
    }
    if (const std::optional<QByteArray> reply = core.handle(message.code, 0, message.payload))
        send(answerFor(message, *reply));
    const auto code = static_cast<CommandCode>(message.code);
    if (code == CommandCode::Subscribe || code == CommandCode::Unsubscribe)
        emit subscriptionChanged();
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
}

void DashboardClient::push(const FeedRecord& record)
{
    if (cut)
        return;
    const std::optional<RequestCore::Push> frame = core.push(record, unsentBytes());
    if (!frame)
        return;
    if (!pendingSample.isEmpty())
        ++replaced;
    pendingSample = dashboardAnswer("sample", frame->payload);
    if (unsentBytes() <= 0)
        sendPendingSample();
}

void DashboardClient::sendPendingSample()
{
    if (pendingSample.isEmpty())
        return;
    const QByteArray message = std::move(pendingSample);
    pendingSample.clear();
    send(message);
}
