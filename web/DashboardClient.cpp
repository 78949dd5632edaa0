#include "web/DashboardClient.h"

#include "server/CommandCode.h"
#include "web/DashboardMessage.h"

#include <QJsonObject>
#include <QJsonDocument>
#include <QWebSocket>

namespace {
QByteArray errorBody(const QString& why)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), why}}).toJson(QJsonDocument::Compact);
}

// The answer's type: what the request asked for, or "error" when the
// request core refused it.
const char* answerType(int code, const QByteArray& body)
{
    if (body.startsWith("{\"error\""))
        return "error";
    switch (static_cast<CommandCode>(code)) {
    case CommandCode::GetVariables: return "vars";
    case CommandCode::GetValues: return "values";
    case CommandCode::GetSession: return "session";
    case CommandCode::GetAutoChatTexts: return "autochat";
    default: return "ok";
    }
}
} // namespace

DashboardClient::DashboardClient(QWebSocket* socket, Requests requests, QObject* parent)
    : QObject(parent), socket(socket), requests(std::move(requests))
{
    socket->setParent(this);
    connect(socket, &QWebSocket::textMessageReceived, this, &DashboardClient::onText);
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this] {
        send(dashboardAnswer("error", errorBody(QStringLiteral("messages are JSON text"))));
    });
    // The socket counts the frames' few header bytes too, so a frame has
    // left once as many bytes were written as its text holds.
    connect(socket, &QWebSocket::bytesWritten, this, [this](qint64 bytes) {
        writtenBytes += bytes;
        if (writtenBytes >= queuedBytes) {
            writtenBytes = queuedBytes = 0;
            sendPendingSample();
        }
    });
    connect(socket, &QWebSocket::disconnected, this, &DashboardClient::closed);
}

void DashboardClient::onText(const QString& text)
{
    handle(DashboardMessage::parse(text));
}

void DashboardClient::handle(const DashboardMessage& message)
{
    if (!message.isValid()) {
        send(dashboardAnswer("error", errorBody(message.error), message.id));
        return;
    }
    const auto code = static_cast<CommandCode>(message.code);
    if (code == CommandCode::ChatMacro || code == CommandCode::KeyPress) {
        const int number = message.payload.toInt();
        if (code == CommandCode::ChatMacro)
            emit chatMacroRequested(number - 1);
        else
            emit keyRequested(number);
        const char* member = code == CommandCode::ChatMacro ? "macro" : "key";
        send(dashboardAnswer("ok", QJsonDocument(QJsonObject{{QLatin1String(member), number}})
                                       .toJson(QJsonDocument::Compact),
                             message.id));
        return;
    }
    const QByteArray body = requests(message.code, message.payload);
    send(dashboardAnswer(answerType(message.code, body), body, message.id));
}

void DashboardClient::send(const QByteArray& message)
{
    if (unsentBytes() + message.size() > MaxUnsentBytes) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("answers not read"));
        return;
    }
    queuedBytes += message.size();
    socket->sendTextMessage(QString::fromUtf8(message));
}

void DashboardClient::pushSample(const QByteArray& body)
{
    if (!pendingSample.isEmpty())
        ++skipped;
    pendingSample = dashboardAnswer("sample", body);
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
