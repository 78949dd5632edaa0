#pragma once

#include "app/NetworkList.h"

// Where the network list comes from: the system's interfaces, or a fixed
// list handed in.
class NetworkInterfaceSource
{
public:
    virtual ~NetworkInterfaceSource() = default;
    virtual QList<NetworkInterfaceInfo> interfaces() const = 0;
};

// The machine's interfaces as QNetworkInterface reports them.
class SystemNetworkInterfaces final : public NetworkInterfaceSource
{
public:
    QList<NetworkInterfaceInfo> interfaces() const override;
};
