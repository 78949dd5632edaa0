#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// What the network list needs to know of one network interface.
struct NetworkInterfaceInfo
{
    QString humanName;
    bool running = false;
    bool valid = false;
    bool loopback = false;
    bool pointToPoint = false;
    QList<QHostAddress> addresses; // in the order the system reports them
};

// One entry of the network list: the address alone and the text shown for it.
struct NetworkEntry
{
    QString address;
    QString text;

    bool operator==(const NetworkEntry& other) const
    {
        return address == other.address && text == other.text;
    }
};

// Running, valid, neither loopback nor point-to-point.
bool offersAddresses(const NetworkInterfaceInfo& nic);

// "192.168.1.20 - Ethernet"
QString networkEntryText(const QString& address, const QString& interfaceName);

// One entry per IPv4 address of every interface that offers addresses, in
// the order of the interfaces and of their addresses.
QList<NetworkEntry> networkEntries(const QList<NetworkInterfaceInfo>& interfaces);
