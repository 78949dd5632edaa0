#pragma once

#include "guard/NetLimits.h"

#include <QHash>
#include <QHostAddress>

// The connections held at once, in all and per peer address, against their
// limits. An IPv4 peer seen through an IPv6 socket (::ffff:a.b.c.d) counts
// as the IPv4 address. Used in one thread (the one that accepts).
class ConnectionCounter
{
public:
    enum class Verdict { Admitted, TooMany, TooManyFromAddress };

    explicit ConnectionCounter(const ConnectionLimits& limits = ConnectionLimits());
    void setLimits(const ConnectionLimits& limits) { this->limits = limits; }

    // Counts the connection when it is within the limits.
    Verdict admit(const QHostAddress& peer);
    // Ends a connection admit() counted.
    void release(const QHostAddress& peer);

    int count() const { return total; }
    int countFrom(const QHostAddress& peer) const;

    // The address as counted.
    static QHostAddress normalised(const QHostAddress& peer);

private:
    ConnectionLimits limits;
    QHash<QHostAddress, int> perAddress;
    int total = 0;
};
