/*
 * Copies what the network list needs from each interface Qt reports, without filtering: interfaces
 * that are down or loopback are passed on with their flags, for offersAddresses() to judge.
 */
#include "app/NetworkInterfaceSource.h"

#include <QNetworkInterface>

QList<NetworkInterfaceInfo> SystemNetworkInterfaces::interfaces() const
{
    QList<NetworkInterfaceInfo> result;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& system : all) {
        NetworkInterfaceInfo info;
        info.humanName = system.humanReadableName();
        const QNetworkInterface::InterfaceFlags flags = system.flags();
        info.running = flags.testFlag(QNetworkInterface::IsRunning);
        info.valid = system.isValid();
        info.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        info.pointToPoint = flags.testFlag(QNetworkInterface::IsPointToPoint);
        // IPv4 and IPv6 addresses are both kept, and an interface without addresses still gives a
        // record.
        const QList<QNetworkAddressEntry> entries = system.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            info.addresses.append(entry.ip());
        result.append(info);
    }
    return result;
}
