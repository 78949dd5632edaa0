// The window's pure helpers: network list, port text, documents folder files,
// client status text.

#include "tests/app/AppTestSupport.h"
#include "tests/support/IsolatedTestMain.h"
#include "app/NetworkList.h"
#include "server/PortText.h"
#include "app/SimulatorDocuments.h"
#include "app/StatusBar.h"

#include <QTemporaryDir>

Q_DECLARE_METATYPE(QList<NetworkInterfaceInfo>)

using apptest::usableInterface;

namespace {
NetworkInterfaceInfo withFlags(NetworkInterfaceInfo info, bool running, bool valid, bool loopback,
                               bool pointToPoint)
{
    info.running = running;
    info.valid = valid;
    info.loopback = loopback;
    info.pointToPoint = pointToPoint;
    return info;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
} // namespace

class TestAppPieces : public QObject
{
    Q_OBJECT

private slots:
    void networkEntries_data()
    {
        QTest::addColumn<QList<NetworkInterfaceInfo>>("interfaces");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("texts");

        const NetworkInterfaceInfo ethernet =
            usableInterface("Ethernet", {"192.168.1.20", "fe80::1c2b:3aff:fe4d:5e6f", "10.0.0.5"});

        QTest::newRow("two IPv4 addresses on one interface, in their order")
            << QList<NetworkInterfaceInfo>{ethernet} << QStringList{"192.168.1.20", "10.0.0.5"}
            << QStringList{"192.168.1.20 - Ethernet", "10.0.0.5 - Ethernet"};
        QTest::newRow("IPv6 only")
            << QList<NetworkInterfaceInfo>{usableInterface("Wi-Fi", {"fe80::1", "2001:db8::7"})}
            << QStringList() << QStringList();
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
        QCOMPARE(networkEntryText("10.0.0.1", QString()), QStringLiteral("10.0.0.1 - "));
    }

    void portFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("port");
        QTest::newRow("default") << "47812" << true << 47812;
        QTest::newRow("lowest") << "1" << true << 1;
        QTest::newRow("highest") << "65535" << true << 65535;
        QTest::newRow("leading zeros") << "0080" << true << 80;
        QTest::newRow("zero") << "0" << false << 0;
        QTest::newRow("above 65535") << "70000" << false << 0;
        QTest::newRow("far above") << "4294967296" << false << 0;
        QTest::newRow("negative") << "-5" << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("digits and letters") << "47812a" << false << 0;
        QTest::newRow("fraction") << "12.5" << false << 0;
        QTest::newRow("hexadecimal") << "0x50" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }

    void portFromText()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, port);
        const std::optional<quint16> parsed = ::portFromText(text);
        QCOMPARE(parsed.has_value(), accepted);
        if (accepted)
            QCOMPARE(int(*parsed), port);
    }

    void documentsFolderFiles()
    {
        QCOMPARE(appIniPath("/docs/iRacing"), QStringLiteral("/docs/iRacing/app.ini"));
        QCOMPARE(controlsCfgPath("/docs/iRacing"), QStringLiteral("/docs/iRacing/controls.cfg"));
        // A first run has no folder yet: the file looked for is "/app.ini".
        QCOMPARE(appIniPath(QString()), QStringLiteral("/app.ini"));
    }

    void holdsAppIniOnlyForARegularFile()
    {
        QTemporaryDir dir;
        QVERIFY(!holdsAppIni(dir.path()));
        QVERIFY(QDir(dir.path()).mkdir("app.ini")); // a folder of that name is not the file
        QVERIFY(!holdsAppIni(dir.path()));

        QTemporaryDir withFile;
        QVERIFY(writeFile(withFile.filePath("app.ini"), "[Autochat Messages]\n"));
        QVERIFY(holdsAppIni(withFile.path()));
        QVERIFY(!holdsAppIni(withFile.path() + "/missing"));
    }

    void controlsCfgTextIsTheWholeFileOrTheOpenError()
    {
        QTemporaryDir dir;
        const QByteArray content("[Controls]\nthrottle=axis 2\nbrake=axis 3\n\nüberholen=1\n");
        QVERIFY(writeFile(dir.filePath("controls.cfg"), content));
        QCOMPARE(controlsCfgLogText(dir.path()), QString::fromUtf8(content));

        QTemporaryDir empty;
        QFile missing(empty.filePath("controls.cfg"));
        QVERIFY(!missing.open(QIODevice::ReadOnly));
        QCOMPARE(controlsCfgLogText(empty.path()), missing.errorString());
        QVERIFY(!controlsCfgLogText(empty.path()).isEmpty());
    }

    void clientStatusText_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "client not connected";
        QTest::newRow("one") << 1 << "1 client connected";
        QTest::newRow("three") << 3 << "3 clients connected";
        QTest::newRow("negative count") << -1 << "client not connected";
    }

    void clientStatusText()
    {
        QFETCH(int, clients);
        QFETCH(QString, text);
        QCOMPARE(::clientStatusText(clients), text);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestAppPieces)
#include "tst_networklist.moc"
