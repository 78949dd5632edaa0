/*
 * Converts session limits from text to numbers, with fixed values for "unlimited".
 */
#include "feed/SessionInfoText.h"

int sessionLapsFromText(const QString& text)
{
    if (text == QLatin1String("unlimited"))
        return UnlimitedSessionLaps;
    return text.toInt(nullptr, 10);
}

double sessionTimeFromText(const QString& text)
{
    if (text == QLatin1String("unlimited"))
        return UnlimitedSessionTime;
    QString number = text;
    number.remove(QStringLiteral("sec"), Qt::CaseSensitive);
    return number.toDouble();
}
