/*
 * Checks the counting of open connections against two limits, one for all addresses together and
 * one for each address. admit() either counts a connection or names the limit that refused it, and
 * release() gives a counted place back.
 */
#include "guard/ConnectionCounter.h"

#include <gtest/gtest.h>

namespace {
using Verdict = ConnectionCounter::Verdict;

QHostAddress address(const char* text)
{
    return QHostAddress(QString::fromLatin1(text));
}
} // namespace

TEST(ConnectionCounterTest, LimitsPerAddressAndInAll)
{
    // Three connections in all, two from one address.
    ConnectionCounter counter(ConnectionLimits{3, 2});
    EXPECT_EQ(counter.admit(address("10.0.0.1")), Verdict::Admitted);
    EXPECT_EQ(counter.admit(address("10.0.0.1")), Verdict::Admitted);
    EXPECT_EQ(counter.admit(address("10.0.0.1")), Verdict::TooManyFromAddress);
    EXPECT_EQ(counter.admit(address("10.0.0.2")), Verdict::Admitted);
    EXPECT_EQ(counter.admit(address("10.0.0.3")), Verdict::TooMany);
    EXPECT_EQ(counter.count(), 3);
    // A refusal counts nothing.
    EXPECT_EQ(counter.countFrom(address("10.0.0.3")), 0);

    counter.release(address("10.0.0.1"));
    EXPECT_EQ(counter.admit(address("10.0.0.3")), Verdict::Admitted);
    EXPECT_EQ(counter.admit(address("10.0.0.1")), Verdict::TooMany);
}

TEST(ConnectionCounterTest, IPv4SeenThroughIPv6CountsAsIPv4)
{
    ConnectionCounter counter(ConnectionLimits{10, 1});
    EXPECT_EQ(counter.admit(address("::ffff:192.168.1.20")), Verdict::Admitted);
    EXPECT_EQ(counter.admit(address("192.168.1.20")), Verdict::TooManyFromAddress);
    // Released in the plain form though admitted in the mapped one: both must lead to the same
    // count.
    counter.release(address("192.168.1.20"));
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(counter.admit(address("192.168.1.20")), Verdict::Admitted);
}

TEST(ConnectionCounterTest, ReleaseOfAnUncountedAddressChangesNothing)
{
    ConnectionCounter counter(ConnectionLimits{1, 1});
    // If this took the count to -1, the limit of 1 would let two connections in below.
    counter.release(address("10.0.0.9"));
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(counter.admit(address("10.0.0.1")), Verdict::Admitted);
    EXPECT_EQ(counter.admit(address("10.0.0.2")), Verdict::TooMany);
}
