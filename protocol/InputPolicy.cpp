/*
 * Turns the setting's text into a mode or a list of address ranges and tests peers against it.
 * fromText() keeps the parse problem and the entries that cannot match beside the result. allows()
 * first reduces the peer to its plain form, on which both the own-address test and the range test
 * rely.
 */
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
    // A bare address becomes a range of one: 32 bits for IPv4, 128 for IPv6. An entry with a scope
    // id, such as fe80::1%eth0, is refused; peers are compared without theirs.
    const QHostAddress address(entry);
    if (address.isNull() || !address.scopeId().isEmpty())
        return false;
    *range = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
    return true;
}
// Why a range can never hold a peer as allows() sees it, or empty. Peers
// are compared in their plain form, so an IPv4 device never shows as
// ::ffff:a.b.c.d.
QString neverMatches(const QPair<QHostAddress, int>& range)
{
    bool isIpv4 = false;
    const quint32 ipv4 = range.first.toIPv4Address(&isIpv4);
    // A prefix below 96 reaches beyond the IPv4-mapped block, so real IPv6 peers may still match
    // it.
    if (!isIpv4 || range.first.protocol() != QAbstractSocket::IPv6Protocol || range.second < 96)
        return {};
    const QString plain = range.second == 128 ? QHostAddress(ipv4).toString()
                                               : QStringLiteral("%1/%2")
                                                     .arg(QHostAddress(ipv4).toString())
                                                     .arg(range.second - 96);
    return QStringLiteral("never matches: an IPv4 device is matched by its IPv4 address (%1)")
        .arg(plain);
}
} // namespace

InputPolicy InputPolicy::fromText(const QString& text)
{
    InputPolicy policy;
    // The three words match in lower case only; "Any" goes on to the list parser, fails there and
    // ends as Local.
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
        if (const QString why = neverMatches(range); !why.isEmpty())
            policy.neverMatching_.append(QStringLiteral("\"%1\" %2").arg(entry, why));
    }
    return policy;
}

QHostAddress InputPolicy::plain(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4 && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(ipv4);
    // Without its scope, a link-local peer fe80::1%eth0 equals fe80::1 on whichever interface it
    // came in.
    QHostAddress copy = address;
    copy.setScopeId(QString());
    return copy;
}

// Expects an address already made plain. The machine's own addresses get the same treatment, since
// a scoped one would otherwise never compare equal.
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
