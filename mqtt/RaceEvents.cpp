#include "mqtt/RaceEvents.h"

#include "race/RaceRecord.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>

namespace {
QJsonValue json(const std::optional<int>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}
// Three decimals, as the race record carries them.
QJsonValue json(const std::optional<double>& value)
{
    return value ? QJsonValue(std::round(*value * 1000.0) / 1000.0) : QJsonValue(QJsonValue::Null);
}
QJsonValue json(const std::string& text)
{
    return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}
} // namespace

bool RaceEventTracker::mayDiffer(const race::RaceRecord& before, const race::RaceRecord& after)
{
    const race::SessionState& a = before.sessionState;
    const race::SessionState& b = after.sessionState;
    const bool sameFlag = a.flag == b.flag || (a.flag && b.flag && std::strcmp(a.flag, b.flag) == 0);
    // The lap list is shared from record to record until a lap ends.
    return before.state != after.state || a.num != b.num || a.type != b.type || !sameFlag ||
           before.player.onPitRoad != after.player.onPitRoad || before.laps != after.laps;
}

std::vector<RaceEvent> RaceEventTracker::next(const race::RaceRecord& record)
{
    std::vector<RaceEvent> events;
    const auto add = [&events, &record](const char* kind, QJsonObject members) {
        members.insert(QStringLiteral("tick"), record.tick);
        events.push_back({QLatin1String(kind), QJsonDocument(members).toJson(QJsonDocument::Compact)});
    };
    if (record.state != race::SimState::Running) {
        running = false;
        return events;
    }
    const race::SessionState& session = record.sessionState;
    const std::string flagNow = session.flag ? session.flag : "";
    const race::PlayerState& player = record.player;
    const std::vector<race::LapEntry>& laps = *record.laps;
    const bool first = !running;
    running = true;

    // A new session number is a new session; a type learnt for the same
    // number (the session text read after the first samples) is none.
    const bool sessionChanged = session.num != sessionNum;
    const bool typeChanged = !session.type.empty() && session.type != sessionType;
    if (!first && (sessionChanged || (typeChanged && !sessionType.empty()))) {
        add("session", {{QStringLiteral("num"), json(session.num)},
                        {QStringLiteral("type"), json(session.type)},
                        {QStringLiteral("previousNum"), json(sessionNum)},
                        {QStringLiteral("previousType"), json(sessionType)}});
    }
    if (sessionChanged || typeChanged)
        sessionType = session.type;
    sessionNum = session.num;

    if (!first && flagNow != flag)
        add("flag", {{QStringLiteral("flag"), json(flagNow)}, {QStringLiteral("previous"), json(flag)}});
    flag = flagNow;

    // The laps after the last one told; all of them when it is no longer in
    // the list (a new session, the model counting afresh).
    auto untold = laps.begin();
    if (first) {
        untold = laps.end(); // laps driven before the bridge looked are not news
    } else if (lastLapTold) {
        for (auto it = laps.end(); it != laps.begin(); --it) {
            const race::LapEntry& lap = *(it - 1);
            if (lap.lap == lastLapTold->lap && lap.time == lastLapTold->time) {
                untold = it;
                break;
            }
        }
    }
    for (auto it = untold; it != laps.end(); ++it) {
        add("lap", {{QStringLiteral("lap"), it->lap},
                    {QStringLiteral("time"), json(it->time)},
                    {QStringLiteral("fuelUsed"), json(it->fuelUsed)},
                    {QStringLiteral("clean"), it->clean},
                    {QStringLiteral("fuel"), json(record.fuel.level)}});
    }
    if (!laps.empty())
        lastLapTold = laps.back();
    else
        lastLapTold.reset();

    if (!first && player.onPitRoad != onPitRoad) {
        add("pit", {{QStringLiteral("pit"), QLatin1String(player.onPitRoad ? "entry" : "exit")},
                    {QStringLiteral("lap"), player.lap},
                    {QStringLiteral("fuel"), json(record.fuel.level)}});
    }
    onPitRoad = player.onPitRoad;
    return events;
}
