/*
 * Fills the session fields of a snapshot by looking up paths in the raw session-info text. Each
 * lookup copies the value into a fixed buffer, decodes it and reports whether it was found, so a
 * missing path leaves its field alone. The telemetry SessionNum must already be set in the
 * snapshot, because it selects the session entry.
 */
#include "feed/SessionGroups.h"

#include "feed/SessionInfoText.h"
#include "feed/SimulatorText.h"
#include "feed/SimSnapshot.h"
#include "simlink/SessionInfoPath.h"

#include <QByteArray>

namespace {
constexpr int SessionValueSize = 2048;

// One value of the session-info text; false leaves text alone.
bool readSessionValue(std::string_view sessionText, const QString& path, QString* text)
{
    // Zero-filled, so the text ends after the copied bytes; qstrnlen() below stops at 2048 in any
    // case.
    char buffer[SessionValueSize + 1] = {};
    const QByteArray query = path.toUtf8();
    if (simlink::copySessionValue(sessionText, std::string_view(query.constData(), query.size()),
                                  buffer, SessionValueSize) != 1)
        return false;
    *text = decodeSimulatorText(QByteArray(buffer, int(qstrnlen(buffer, SessionValueSize))));
    return true;
}
} // namespace

void readSessionGroups(std::string_view sessionText, SimSnapshot& snapshot)
{
    QString text;

    if (readSessionValue(sessionText, QStringLiteral("WeekendInfo:TrackName:"), &text))
        snapshot.WeekendInfo.TrackName = text;

    // This return skips the driver's fuel values too, though they do not depend on the session
    // number.
    if (snapshot.SessionNum == -1)
        return; // no session yet to pick the entry by

    // For SessionNum 2 the first full path is SessionInfo:Sessions:SessionNum:{2}SessionType:
    const QString entry =
        QStringLiteral("SessionInfo:Sessions:SessionNum:{%1}").arg(snapshot.SessionNum);
    bool entryRead = false;
    if (readSessionValue(sessionText, entry + QLatin1String("SessionType:"), &text)) {
        snapshot.SessionInfo.SessionType = text;
        entryRead = true;
    }
    if (readSessionValue(sessionText, entry + QLatin1String("SessionLaps:"), &text)) {
        snapshot.SessionInfo.SessionLaps = sessionLapsFromText(text);
        entryRead = true;
    }
    if (readSessionValue(sessionText, entry + QLatin1String("SessionTime:"), &text)) {
        snapshot.SessionInfo.SessionTime = sessionTimeFromText(text);
        entryRead = true;
    }
    // Says which entry the three values above came from.
    if (entryRead)
        snapshot.SessionInfo.SessionNum = snapshot.SessionNum;

    // A value that is present but not a number becomes 0, unlike a missing one, which keeps the
    // old value.
    if (readSessionValue(sessionText, QStringLiteral("DriverInfo:DriverCarFuelKgPerLtr:"), &text))
        snapshot.DriverInfo.DriverCarFuelKgPerLtr = text.toFloat();
    if (readSessionValue(sessionText, QStringLiteral("DriverInfo:DriverCarFuelMaxLtr:"), &text))
        snapshot.DriverInfo.DriverCarFuelMaxLtr = text.toFloat();
    if (readSessionValue(sessionText, QStringLiteral("DriverInfo:DriverCarMaxFuelPct:"), &text))
        snapshot.DriverInfo.DriverCarMaxFuelPct = text.toFloat();
}
