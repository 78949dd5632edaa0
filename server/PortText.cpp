/*
 * Parses in base 10 and checks the range before narrowing, since 65537 would become port 1.
 */
#include "server/PortText.h"

std::optional<quint16> portFromText(const QString& text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 10);
    if (!ok || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}
