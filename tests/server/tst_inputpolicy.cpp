// The input setting's text: what each form parses to and whom it lets send
// input, including IPv4 peers seen through IPv6 sockets.

#include "protocol/InputPolicy.h"
#include "tests/support/IsolatedTestMain.h"

#include <QNetworkInterface>

// QTest keeps the values of a column by their meta type, so the enum has to be declared here, at
// global scope, before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(InputPolicy::Mode)

class TestInputPolicy : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void allows_data();
    void allows();
    void localTakesThisMachinesOwnAddresses();
    void entriesThatNeverMatchAreNamed_data();
    void entriesThatNeverMatchAreNamed();
};

// Each row holds the text, the mode it must give and the exact problem text. The rows with a bad
// entry expect Local: one bad entry gives up the whole list, and the good entries beside it do not
// count.
void TestInputPolicy::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<InputPolicy::Mode>("mode");
    QTest::addColumn<QString>("problem");

    using M = InputPolicy::Mode;
    QTest::newRow("any") << "any" << M::Any << "";
    // Empty text means the same as "any" and reports no problem.
    QTest::newRow("empty is the default") << "" << M::Any << "";
    QTest::newRow("local") << "local" << M::Local << "";
    QTest::newRow("none") << "none" << M::None << "";
    QTest::newRow("blanks around a word") << "  none " << M::None << "";
    QTest::newRow("one address") << "192.168.1.20" << M::List << "";
    QTest::newRow("list with blanks") << "192.168.1.20, 192.168.1.0/24" << M::List << "";
    QTest::newRow("ipv6 address and range") << "::1,fd00::/8" << M::List << "";
    QTest::newRow("word in the list")
        << "192.168.1.20, phone" << M::Local << "\"phone\" is no address or range";
    // Keywords are compared with their case, so "Any" is taken for a list entry and fails there.
    // The result is the narrower Local, not Any.
    QTest::newRow("upper-case word is no keyword")
        << "Any" << M::Local << "\"Any\" is no address or range";
    // An IPv4 address has 32 bits, so 33 is the first prefix length out of range.
    QTest::newRow("prefix too long")
        << "10.0.0.0/33" << M::Local << "\"10.0.0.0/33\" is no address or range";
    QTest::newRow("empty entry") << "10.0.0.1,,10.0.0.2" << M::Local << "an empty list entry";
    QTest::newRow("trailing comma") << "10.0.0.1," << M::Local << "an empty list entry";
}

void TestInputPolicy::parse()
{
    QFETCH(QString, text);
    QFETCH(InputPolicy::Mode, mode);
    QFETCH(QString, problem);

    const InputPolicy policy = InputPolicy::fromText(text);
    QCOMPARE(policy.mode(), mode);
    QCOMPARE(policy.problem(), problem);
}

void TestInputPolicy::allows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("any lets a LAN device") << "any"
                                           << "192.168.1.50" << true;
    QTest::newRow("none refuses loopback") << "none"
                                           << "127.0.0.1" << false;
    QTest::newRow("local lets loopback") << "local"
                                         << "127.0.0.2" << true;
    QTest::newRow("local lets ipv6 loopback") << "local"
                                              << "::1" << true;
    QTest::newRow("local refuses a documentation address") << "local"
                                                           << "192.0.2.7" << false;
    QTest::newRow("listed address") << "192.168.1.20"
                                    << "192.168.1.20" << true;
    QTest::newRow("unlisted neighbour") << "192.168.1.20"
                                        << "192.168.1.21" << false;
    QTest::newRow("inside the range") << "10.0.0.1, 192.168.1.0/24"
                                      << "192.168.1.200" << true;
    QTest::newRow("outside the range") << "192.168.1.0/24"
                                       << "192.168.2.1" << false;
    // An IPv6 socket that also takes IPv4 shows an IPv4 peer as ::ffff:a.b.c.d. The policy has to
    // compare the IPv4 address inside, or the range would miss the device.
    QTest::newRow("mapped ipv4 peer in the range") << "192.168.1.0/24"
                                                   << "::ffff:192.168.1.9" << true;
    // The counterpart: the mapped form alone lets no one in, the address inside must still be
    // listed.
    QTest::newRow("mapped ipv4 peer outside") << "192.168.1.20"
                                              << "::ffff:192.168.1.21" << false;
    // With /8 the first eight bits decide, and fd12::5 begins with the byte fd like the range.
    QTest::newRow("ipv6 range") << "fd00::/8"
                                << "fd12::5" << true;
    QTest::newRow("ipv6 peer against ipv4 entry") << "10.0.0.0/8"
                                                  << "fd12::5" << false;
    QTest::newRow("broken list is local: loopback in") << "10.0.0.1, phone"
                                                       << "127.0.0.1" << true;
    QTest::newRow("broken list is local: its own entry out") << "10.0.0.1, phone"
                                                             << "10.0.0.1" << false;
}

void TestInputPolicy::allows()
{
    QFETCH(QString, text);
    QFETCH(QString, peer);
    QFETCH(bool, allowed);

    QCOMPARE(InputPolicy::fromText(text).allows(QHostAddress(peer)), allowed);
}

void TestInputPolicy::localTakesThisMachinesOwnAddresses()
{
    const InputPolicy local = InputPolicy::fromText(QStringLiteral("local"));
    // The addresses are asked from the system when the test runs, so the expectation follows the
    // machine it runs on, whatever interfaces that has.
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : own)
        QVERIFY2(local.allows(address), qPrintable(address.toString()));
}

// These entries parse and stay in the list, yet no peer can match them, because a mapped peer is
// compared by its IPv4 address. The policy names them, with the form that would match.
void TestInputPolicy::entriesThatNeverMatchAreNamed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("named");

    const QString why = QStringLiteral(
        "never matches: an IPv4 device is matched by its IPv4 address (%1)");
    QTest::newRow("IPv4-mapped address")
        << "192.168.1.20, ::ffff:127.0.0.2"
        << QStringList{"\"::ffff:127.0.0.2\" " + why.arg("127.0.0.2")};
    // The mapped prefix takes 96 bits, so /120 leaves 120 - 96 = 24 bits for the IPv4 range the
    // message suggests.
    QTest::newRow("IPv4-mapped range")
        << "::ffff:192.168.1.0/120"
        << QStringList{"\"::ffff:192.168.1.0/120\" " + why.arg("192.168.1.0/24")};
    QTest::newRow("plain IPv4 and IPv6") << "127.0.0.2, fd00::/8, ::1" << QStringList();
    // This range holds the mapped block but also plain IPv6 addresses such as ::1, so it can match
    // and is not named.
    QTest::newRow("range wider than the mapped block") << "::/64" << QStringList();
}

void TestInputPolicy::entriesThatNeverMatchAreNamed()
{
    QFETCH(QString, text);
    QFETCH(QStringList, named);

    const InputPolicy policy = InputPolicy::fromText(text);
    QCOMPARE(policy.neverMatching(), named);
    // Such an entry is no problem in the sense of parse(): the text stays accepted.
    QVERIFY(policy.problem().isEmpty());
}

VANTOR_TEST_GUILESS_MAIN(TestInputPolicy)
#include "tst_inputpolicy.moc"
