/*
 * Builds the empty record and turns a record's snapshot into its two reply texts on first request.
 */
#include "feed/FeedRecord.h"

FeedRecord::FeedRecord()
    : layout(std::make_shared<const simlink::Layout>()),
      sessionText(std::make_shared<const std::string>())
{
}

const QByteArray& FeedRecord::telemetryText() const
{
    // Threads arriving together wait here until the text is stored. The snapshot must be complete
    // by then, as later changes would not show.
    std::call_once(telemetryOnce,
                   [this] { telemetry = jsonReplyText(snapshot.telemetryJson()).toUtf8(); });
    return telemetry;
}

const QByteArray& FeedRecord::sessionInfoText() const
{
    std::call_once(sessionInfoOnce,
                   [this] { sessionInfo = jsonReplyText(snapshot.sessionInfoJson()).toUtf8(); });
    return sessionInfo;
}

std::shared_ptr<const FeedRecord> FeedRecord::initial()
{
    static const std::shared_ptr<const FeedRecord> none = std::make_shared<const FeedRecord>();
    return none;
}
