/*
 * Keeps a total and a count per address under one normalised key, so each admitted connection must
 * be released once, with the same peer.
 */
#include "guard/ConnectionCounter.h"

ConnectionCounter::ConnectionCounter(const ConnectionLimits& limits) : limits(limits) {}

QHostAddress ConnectionCounter::normalised(const QHostAddress& peer)
{
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : peer;
}

ConnectionCounter::Verdict ConnectionCounter::admit(const QHostAddress& peer)
{
    if (total >= limits.total)
        return Verdict::TooMany;
    int& fromPeer = perAddress[normalised(peer)];
    if (fromPeer >= limits.perAddress) {
        // The lookup has just inserted 0 for a new address; with a limit of 0 it is taken out
        // again, so refused addresses leave no entry.
        if (fromPeer == 0)
            perAddress.remove(normalised(peer));
        return Verdict::TooManyFromAddress;
    }
    ++fromPeer;
    ++total;
    return Verdict::Admitted;
}

void ConnectionCounter::release(const QHostAddress& peer)
{
    const auto found = perAddress.find(normalised(peer));
    if (found == perAddress.end())
        return;
    --total;
    // An address at zero is dropped, so the hash holds only addresses with open connections.
    if (--found.value() <= 0)
        perAddress.erase(found);
}

int ConnectionCounter::countFrom(const QHostAddress& peer) const
{
    return perAddress.value(normalised(peer), 0);
}
