#pragma once

#include <QString>

// The texts the monitor shows for the current session.

// A time of seconds as a time of day in the given QTime format ("hh:mm:ss",
// "hh:mm"); empty unless its whole milliseconds lie within one day
// (0 to 86,399,999), so unset (-1.0) and unlimited times show nothing.
QString clockText(double seconds, const QString& format);

// label_sessionTime: the time since the session started as "hh:mm:ss", "/",
// and the session's length as "hh:mm".
QString sessionTimeLabelText(double sessionTime, double sessionLength);

// label_laps: the laps driven, "/", and the session's laps or "unlimited".
QString lapsLabelText(int raceLaps, int sessionLaps);
