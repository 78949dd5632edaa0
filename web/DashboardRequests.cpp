/*
 * Builds the function that answers dashboard request codes: the auto chat texts come back as a
 * JSON object, every other code as a JSON error.
 */
#include "web/DashboardRequests.h"

#include "app/AppSettings.h"
#include "server/AutoChatTexts.h"
#include "server/CommandCode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// 205's reply as JSON: the fifteen texts, or why there are none.
QByteArray autoChatBody(const QString& documentsFolder)
{
    const QString reply = autoChatReply(documentsFolder);
    const QStringList texts = reply.split(QLatin1Char('|'));
    // A reply without a | is taken as the reason, not as a single text.
    if (texts.size() < 2)
        return compact({{QStringLiteral("error"), reply}});
    return compact({{QStringLiteral("texts"), QJsonArray::fromStringList(texts)}});
}
} // namespace

DashboardClient::Requests dashboardRequests(AppSettings& settings)
{
    // Holds settings by reference, so they must outlive the function; the folder is asked for anew
    // on each such request.
    return [&settings](int code, const QString& payload) -> QByteArray {
        Q_UNUSED(payload)
        switch (static_cast<CommandCode>(code)) {
        case CommandCode::GetAutoChatTexts:
            return autoChatBody(settings.iracingDocument());
        default:
            return compact({{QStringLiteral("error"), QStringLiteral("not available")}});
        }
    };
}
