#pragma once

#include <QString>

// Values of the simulator's session-info text, as the monitor stores them.

// SessionInfo.SessionLaps of a session without a lap limit.
constexpr int UnlimitedSessionLaps = 32767;
// SessionInfo.SessionTime of a session without a time limit.
constexpr double UnlimitedSessionTime = -1.0;

// "unlimited" gives UnlimitedSessionLaps, anything else its base-10 number
// (0 when it is none).
int sessionLapsFromText(const QString& text);

// "unlimited" gives UnlimitedSessionTime; otherwise the number left once
// every "sec" is removed ("600.0000 sec" gives 600.0; 0.0 when it is none).
double sessionTimeFromText(const QString& text);
