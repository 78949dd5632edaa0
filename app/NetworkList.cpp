/*
 * Turns interface records into the entries of the network list, leaving out whole interfaces first
 * and then single addresses.
 */
#include "app/NetworkList.h"

#include <QAbstractSocket>

bool offersAddresses(const NetworkInterfaceInfo& nic)
{
    return nic.running && nic.valid && !nic.loopback && !nic.pointToPoint;
}

QString networkEntryText(const QString& address, const QString& interfaceName)
{
    return address + QStringLiteral(" - ") + interfaceName;
}

QList<NetworkEntry> networkEntries(const QList<NetworkInterfaceInfo>& interfaces)
{
    QList<NetworkEntry> entries;
    for (const NetworkInterfaceInfo& nic : interfaces) {
        if (!offersAddresses(nic))
            continue;
        for (const QHostAddress& address : nic.addresses) {
            // IPv6 addresses are skipped, so an interface with no others adds nothing and the
            // result can be empty.
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString text = address.toString();
            entries.append({text, networkEntryText(text, nic.humanName)});
        }
    }
    return entries;
}
