// The network list's entries: which interfaces and addresses it offers, and
// the text of each entry.

#include "tests/app/AppTestSupport.h"
#include "tests/support/IsolatedTestMain.h"
#include "app/NetworkList.h"

// Feeds made-up interface descriptions to the function that builds the network list, and compares
// the entries it returns. The declaration here lets a list of interfaces be a column of the data
// table. Each row gives the interfaces with the addresses and texts expected from them, and the
// test splits the returned entries into the same two lists. A last test checks the text of a
// single entry on its own.
Q_DECLARE_METATYPE(QList<NetworkInterfaceInfo>)

using apptest::usableInterface;

namespace {
// Works on its own copy and sets all four flags, so a row's result rests on the flags written
// there and not on the helper's starting values.
NetworkInterfaceInfo withFlags(NetworkInterfaceInfo info, bool running, bool valid, bool loopback,
                               bool pointToPoint)
{
    info.running = running;
    info.valid = valid;
    info.loopback = loopback;
    info.pointToPoint = pointToPoint;
    return info;
}
} // namespace

class TestNetworkList : public QObject
{
    Q_OBJECT

private slots:
    void networkEntries_data()
    {
        QTest::addColumn<QList<NetworkInterfaceInfo>>("interfaces");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("texts");

        // The IPv6 address stands between the two IPv4 ones, so the first row shows both that it
        // is dropped and that the others keep their order.
        const NetworkInterfaceInfo ethernet =
            usableInterface("Ethernet", {"192.168.1.20", "fe80::1c2b:3aff:fe4d:5e6f", "10.0.0.5"});

        QTest::newRow("two IPv4 addresses on one interface, in their order")
            << QList<NetworkInterfaceInfo>{ethernet} << QStringList{"192.168.1.20", "10.0.0.5"}
            << QStringList{"192.168.1.20 - Ethernet", "10.0.0.5 - Ethernet"};
        QTest::newRow("IPv6 only")
            << QList<NetworkInterfaceInfo>{usableInterface("Wi-Fi", {"fe80::1", "2001:db8::7"})}
            << QStringList() << QStringList();
        // Running and valid are both true here, which leaves the loopback flag as the reason for
        // the empty result. The next three rows likewise have one unfavourable flag each.
        QTest::newRow("loopback, although running")
            << QList<NetworkInterfaceInfo>{withFlags(usableInterface("lo", {"127.0.0.1"}), true,
                                                     true, true, false)}
            << QStringList() << QStringList();
        QTest::newRow("point-to-point")
            << QList<NetworkInterfaceInfo>{withFlags(usableInterface("VPN", {"10.8.0.2"}), true,
                                                     true, false, true)}
            << QStringList() << QStringList();
        QTest::newRow("not running")
            << QList<NetworkInterfaceInfo>{withFlags(usableInterface("eth1", {"192.168.5.5"}),
                                                     false, true, false, false)}
            << QStringList() << QStringList();
        QTest::newRow("not valid")
            << QList<NetworkInterfaceInfo>{withFlags(usableInterface("eth2", {"192.168.6.6"}), true,
                                                     false, false, false)}
            << QStringList() << QStringList();
        QTest::newRow("no addresses") << QList<NetworkInterfaceInfo>{usableInterface("eth3", {})}
                                      << QStringList() << QStringList();
        QTest::newRow("interfaces in the order reported")
            << QList<NetworkInterfaceInfo>{withFlags(usableInterface("lo", {"127.0.0.1"}), true,
                                                     true, true, false),
                                           usableInterface("Ethernet 2", {"172.16.0.9"}),
                                           usableInterface("Wi-Fi", {"fe80::2"}),
                                           usableInterface("Ethernet", {"10.1.2.3"})}
            << QStringList{"172.16.0.9", "10.1.2.3"}
            << QStringList{"172.16.0.9 - Ethernet 2", "10.1.2.3 - Ethernet"};
        QTest::newRow("nothing at all")
            << QList<NetworkInterfaceInfo>() << QStringList() << QStringList();
    }

    void networkEntries()
    {
        QFETCH(QList<NetworkInterfaceInfo>, interfaces);
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, texts);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        const QList<NetworkEntry> entries = ::networkEntries(interfaces);
        QStringList gotAddresses, gotTexts;
        for (const NetworkEntry& entry : entries) {
            gotAddresses << entry.address;
            gotTexts << entry.text;
        }
        QCOMPARE(gotAddresses, addresses);
        QCOMPARE(gotTexts, texts);
    }

    void entryTextJoinsAddressAndName()
    {
        QCOMPARE(networkEntryText("192.168.1.20", "Ethernet"),
                 QStringLiteral("192.168.1.20 - Ethernet"));
        // An empty name keeps the separator, with its trailing space.
        QCOMPARE(networkEntryText("10.0.0.1", QString()), QStringLiteral("10.0.0.1 - "));
    }
};

VANTOR_TEST_GUILESS_MAIN(TestNetworkList)
#include "tst_networklist.moc"
