/*
 * Turns plain numbers into label texts and keeps no state; both halves of the time label pass
 * through one range-checked conversion, so an unusable time leaves its half empty while the "/"
 * stays.
 */
#include "app/SessionLabels.h"

#include "feed/SessionInfoText.h"

#include <QTime>

#include <cmath>

namespace {
constexpr double LastMillisecondOfDay = 86399999.0;
}

QString clockText(double seconds, const QString& format)
{
    // Checked as a double first: a huge or non-finite time must not be
    // converted to an integer at all.
    const double milliseconds = std::trunc(seconds * 1000.0);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too;
    // 86399.9999 s truncates to 86399999 and still passes.
    if (!(milliseconds >= 0.0 && milliseconds <= LastMillisecondOfDay))
        return QString();
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds)).toString(format);
}

QString sessionTimeLabelText(double sessionTime, double sessionLength)
{
    return clockText(sessionTime, QStringLiteral("hh:mm:ss")) + QLatin1Char('/') +
           clockText(sessionLength, QStringLiteral("hh:mm"));
}

QString lapsLabelText(int raceLaps, int sessionLaps)
{
    const QString total = sessionLaps == UnlimitedSessionLaps ? QStringLiteral("unlimited")
                                                              : QString::number(sessionLaps);
    return QString::number(raceLaps) + QLatin1Char('/') + total;
}
