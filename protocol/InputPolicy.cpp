#include "protocol/InputPolicy.h"

#include <QNetworkInterface>

namespace {
// One list entry: an address, or an address and a prefix length after "/".
bool parseEntry(const QString& entry, QPair<QHostAddress, int>* range)
{
    if (entry.contains(QLatin1Char('/'))) {
        const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
        if (subnet.first.isNull() || subnet.second < 0)
            return false;
        *range = subnet;
        return true;
    }
    const QHostAddress address(entry);
    if (address.isNull() || !address.scopeId().isEmpty())
        return false;
    *range = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
    return true;
}
} // namespace

InputPolicy InputPolicy::fromText(const QString& text)
{
    InputPolicy policy;
    const QString word = text.trimmed();
    if (word.isEmpty() || word == QLatin1String(anyText)) {
        policy.mode_ = Mode::Any;
        return policy;
    }
    if (word == QLatin1String(localText)) {
        policy.mode_ = Mode::Local;
        return policy;
    }
    if (word == QLatin1String(noneText)) {
        policy.mode_ = Mode::None;
        return policy;
    }

    policy.mode_ = Mode::List;
    for (const QString& part : word.split(QLatin1Char(','))) {
        const QString entry = part.trimmed();
        QPair<QHostAddress, int> range;
        if (!parseEntry(entry, &range)) {
            policy.mode_ = Mode::Local;
            policy.ranges_.clear();
            policy.problem_ = entry.isEmpty()
                                  ? QStringLiteral("an empty list entry")
                                  : QStringLiteral("\"%1\" is no address or range").arg(entry);
            return policy;
        }
        policy.ranges_.append(range);
    }
    return policy;
}

QHostAddress InputPolicy::plain(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4 && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(ipv4);
    QHostAddress copy = address;
    copy.setScopeId(QString());
    return copy;
}

bool InputPolicy::isOwnAddress(const QHostAddress& address)
{
    if (address.isLoopback())
        return true;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress& candidate : own)
        if (plain(candidate) == address)
            return true;
    return false;
}

bool InputPolicy::allows(const QHostAddress& peer) const
{
    const QHostAddress address = plain(peer);
    switch (mode_) {
    case Mode::Any:
        return true;
    case Mode::None:
        return false;
    case Mode::Local:
        return isOwnAddress(address);
    case Mode::List:
        for (const QPair<QHostAddress, int>& range : ranges_)
            if (address.isInSubnet(range))
                return true;
        return false;
    }
    return false;
}
