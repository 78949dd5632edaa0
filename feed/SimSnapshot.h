#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>

// The latest values read from the simulator: three groups from the
// session-info text (refreshed once a second) and 24 telemetry values
// (refreshed ten times a second). A plain value type; assignment copies
// every field, texts included.
struct SimSnapshot
{
    struct DriverInfoGroup
    {
        float DriverCarFuelKgPerLtr = 0.0f;
        float DriverCarFuelMaxLtr = 0.0f;
        float DriverCarMaxFuelPct = 0.0f;
    };
    struct SessionInfoGroup
    {
        // The telemetry SessionNum of the session entry that the other
        // SessionInfo values were last read from; -1 until one was read,
        // like the telemetry SessionNum before the first sample.
        std::int32_t SessionNum = -1;
        std::int32_t SessionLaps = -1; // 32767 stands for unlimited
        QString SessionType = QStringLiteral("n/a");
        double SessionTime = -1.0; // -1.0 stands for unlimited
    };
    struct WeekendInfoGroup
    {
        QString TrackName = QStringLiteral("n/a");
    };

    DriverInfoGroup DriverInfo;
    SessionInfoGroup SessionInfo;
    WeekendInfoGroup WeekendInfo;

    std::int32_t SessionNum = -1; // no session number yet
    std::int32_t SessionFlags = 0; // no flag shown before the first sample
    double SessionTime = -1.0;
    std::int32_t SessionLapsRemain = 0;
    std::int8_t DisplayUnits = 0;
    bool IsOnTrack = false;
    bool IsReplayPlaying = false;
    std::int32_t PlayerCarPosition = 0;
    std::int32_t PlayerCarClassPosition = 0;
    std::int32_t PlayerCarIdx = 0;
    std::int32_t RaceLaps = 0;
    float TrackTempCrew = 0.0f;
    float AirTemp = 0.0f;
    std::int8_t WeatherType = 0;
    std::int8_t Skies = 0;
    float AirDensity = 0.0f;
    float AirPressure = 0.0f;
    float WindVel = 0.0f;
    float WindDir = 0.0f;
    float RelativeHumidity = 0.0f;
    float FogLevel = 0.0f;
    float FuelLevel = 0.0f;
    float FuelLevelPct = 0.0f;
    float FuelUsePerHour = 0.0f;

    // The telemetry object: 24 members keyed by the simulator's variable names.
    QJsonObject telemetryJson() const;
    // The session-info object: 8 members with "DI.", "SI." and "WI." keys.
    QJsonObject sessionInfoJson() const;
};

// The indented JSON text that replies carry.
QString jsonReplyText(const QJsonObject& object);
