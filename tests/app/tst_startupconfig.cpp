// Start-up configuration through the window's seams: the app.ini check, the
// controls.cfg trace, the network list, the autostart, the folder dialog and
// the network selection.

#include "tests/app/AppTestSupport.h"
#include "tests/support/IsolatedTestMain.h"
#include "app/Vantor.h"

#include <QTemporaryDir>

#include <memory>

using apptest::editSettings;
using apptest::FakeServices;
using apptest::MessageCapture;
using apptest::usableInterface;

namespace {
// The full text the critical box must carry, line break included. It is expected both at start and
// after a pick in the folder dialog.
const char* const AppIniMissing = "app.ini not found.\nPlease check path to iRacing Documents";
// Written to controls.cfg byte for byte and expected back as one captured message, so the line
// breaks inside it and the one at its end have to survive the way into the log.
const char* const ControlsText = "[Keys]\nChatMacro1=F1\nPushToTalk=Space\n";

// Creates or truncates the file. The result is false if it cannot be opened or if fewer bytes than
// given were accepted. The local QFile closes on return, so a window built afterwards reads the
// complete content.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QStringList itemTexts(QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

NetworkInterfaceInfo loopback()
{
    NetworkInterfaceInfo info = usableInterface("lo", {"127.0.0.1", "::1"});
    info.loopback = true;
    return info;
}

NetworkInterfaceInfo pointToPoint()
{
    NetworkInterfaceInfo info = usableInterface("VPN", {"10.8.0.2"});
    info.pointToPoint = true;
    return info;
}

NetworkInterfaceInfo notRunning()
{
    // The address is a usable IPv4 one on purpose: being down is the only thing that sets this
    // interface apart from an accepted one.
    NetworkInterfaceInfo info = usableInterface("eth1", {"192.168.50.2"});
    info.running = false;
    return info;
}

// Reads through a new AppSettings on each call, so tests see what was stored and not what a window
// holds. The owner is declared first and therefore outlives the temporary settings object.
QString storedNetInterface()
{
    QObject owner;
    return AppSettings(&owner).netInterface();
}

QString storedDocument()
{
    QObject owner;
    return AppSettings(&owner).iracingDocument();
}
} // namespace

// The tests follow one pattern: store settings, fill the fakes, then build the window, because the
// start-up work runs inside its constructor. Results are read from three places: the window's
// children by object name, the prompts recorded in the fakes, and the settings read back afresh. A
// setting or fake network changed after makeWindow() comes too late for the start-up being tested.
class TestStartupConfig : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServices> fakes;
    std::unique_ptr<QTemporaryDir> documents; // holds app.ini and controls.cfg
    std::unique_ptr<QTemporaryDir> elsewhere; // a folder without app.ini

    // Passes the services of the current fakes, so it needs init() to have run. A test may call it
    // again to imitate a second start over the same settings and fakes.
    std::unique_ptr<Vantor> makeWindow() { return std::make_unique<Vantor>(fakes->services()); }

    template <typename T = QWidget> static T* child(QWidget* window, const char* name)
    {
        // Both the object name and the type must match, otherwise findChild returns null. The
        // names used here are those given in the form.
        return window->findChild<T*>(QLatin1String(name));
    }

    // The machine of the examples: one Ethernet card with two IPv4 addresses
    // and one IPv6 address, plus interfaces that offer nothing.
    void useExampleNetwork()
    {
        fakes->network.list = {
            loopback(),
            usableInterface("Ethernet", {"192.168.1.20", "fe80::aa:bb", "192.168.1.21"}),
            usableInterface("Wi-Fi", {"fe80::1", "2001:db8::5"}),
            pointToPoint(),
            notRunning(),
            usableInterface("Ethernet 2", {"10.0.0.7"}),
        };
    }

private slots:
    void init()
    {
        // Removing the settings comes first so that nothing stored by the test before, such as a
        // folder or a selected interface, reaches this one. A test that stores nothing therefore
        // acts as a first run.
        apptest::removeSettingsFile();
        fakes = std::make_unique<FakeServices>();
        documents = std::make_unique<QTemporaryDir>();
        elsewhere = std::make_unique<QTemporaryDir>();
        QVERIFY(writeFile(documents->filePath("app.ini"), "[Autochat Messages]\n"));
        QVERIFY(writeFile(documents->filePath("controls.cfg"), ControlsText));
        // This folder has a controls.cfg with a marker of its own but no app.ini. If the marker
        // shows up in the log, the file was read although the app.ini check had failed.
        QVERIFY(writeFile(elsewhere->filePath("controls.cfg"), "[Elsewhere]\n"));
        QVERIFY(writeFile(elsewhere->filePath("readme.txt"), "no app.ini here\n"));
    }
    void cleanup()
    {
        // The windows are locals of the test functions, so they are already gone when the fakes
        // they were built on are released here.
        fakes.reset();
        documents.reset();
        elsewhere.reset();
    }

    void appIniPresent_logsControlsCfg()
    {
        editSettings([&](AppSettings& s) { s.setIracingDocument(documents->path()); });
        // The capture has to exist before the window, since the trace of controls.cfg is written
        // while the constructor runs.
        MessageCapture capture;
        auto window = makeWindow();
        QVERIFY(fakes->prompts.criticals.isEmpty());
        QVERIFY2(capture.all().contains(QString::fromUtf8(ControlsText)),
                 qPrintable(capture.all().join('|')));
    }

    // app.ini is still there, so the check passes without a box and only the read of controls.cfg
    // fails.
    void controlsCfgMissing_logsTheOpenError()
    {
        QVERIFY(QFile::remove(documents->filePath("controls.cfg")));
        editSettings([&](AppSettings& s) { s.setIracingDocument(documents->path()); });
        // Fails to open the same missing file in order to obtain the error text of the platform.
        // Comparing with that text avoids a fixed string that would depend on system and language.
        QFile probe(documents->filePath("controls.cfg"));
        QVERIFY(!probe.open(QIODevice::ReadOnly));

        MessageCapture capture;
        auto window = makeWindow();
        QVERIFY(fakes->prompts.criticals.isEmpty());
        QVERIFY2(capture.all().contains(probe.errorString()), qPrintable(capture.all().join('|')));
    }

    // Covers the two ways to end up without app.ini: no folder stored at all, and a stored folder
    // that lacks the file. Both must behave alike.
    void appIniMissing_boxThenListAndAutostart_data()
    {
        QTest::addColumn<bool>("firstRun");
        QTest::newRow("first run, no folder yet") << true;
        QTest::newRow("stored folder without app.ini") << false;
    }

    // Pins down the order within the constructor: the box comes first, and only after it is
    // answered are the list filled and the autostart timer created. A callback takes a snapshot
    // while the box is up, and the same things are checked again once the window exists.
    void appIniMissing_boxThenListAndAutostart()
    {
        QFETCH(bool, firstRun);
        // An empty string means that no folder is stored below, which leaves the setting absent
        // instead of set to an empty value.
        const QString folder = firstRun ? QString() : elsewhere->path();
        editSettings([&](AppSettings& s) {
            s.setAutostartServer(true);
            if (!folder.isEmpty())
                s.setIracingDocument(folder);
        });
        useExampleNetwork();

        // At the moment the box is up: the window is not shown yet, and
        // neither the network list nor the autostart exist.
        bool visibleDuringBox = true;
        // The three start values are the opposite of what is expected, or impossible as with -1
        // for a count. If the callback never ran, the checks would fail instead of passing by
        // accident.
        int itemsDuringBox = -1;
        bool autostartDuringBox = true;
        // Runs while the constructor is still busy, so the window is reachable only through the
        // parent handed to the prompt; the local variable for it is not assigned yet.
        fakes->prompts.whileCriticalShown = [&](QWidget* parent) {
            visibleDuringBox = parent->isVisible();
            itemsDuringBox = parent->findChild<QComboBox*>("comboBox_netinterfaces")->count();
            autostartDuringBox = parent->findChild<QTimer*>("autostartTimer") != nullptr;
        };

        MessageCapture capture;
        auto window = makeWindow();

        QCOMPARE(fakes->prompts.criticals.size(), 1);
        const auto& box = fakes->prompts.criticals.first();
        // Equality with the finished window shows that the box was given the window itself as
        // parent, not null or some child.
        QCOMPARE(box.parent.data(), window.get());
        QCOMPARE(box.title, QStringLiteral("Vantor"));
        QCOMPARE(box.text, QString::fromUtf8(AppIniMissing));
        QVERIFY(!visibleDuringBox);
        QCOMPARE(itemsDuringBox, 0);
        QVERIFY(!autostartDuringBox);

        // controls.cfg is not read without app.ini.
        QVERIFY(capture.containing(QStringLiteral("[Elsewhere]")).isEmpty());

        // Afterwards the list is built and the autostart armed all the same.
        QCOMPARE(child<QComboBox>(window.get(), "comboBox_netinterfaces")->count(), 3);
        // Only the arming is checked, not the firing: one shot after 1000 ms. The timer is found
        // by its object name, which is the sole handle a test has on it.
        auto* autostart = window->findChild<QTimer*>(QStringLiteral("autostartTimer"));
        QVERIFY(autostart);
        QVERIFY(autostart->isActive());
        QVERIFY(autostart->isSingleShot());
        QCOMPARE(autostart->interval(), 1000);
    }

    // init() has removed the settings and only the folder is stored here, so this covers the
    // default. The timer must not exist at all, which is stricter than being inactive.
    void noAutostartUnlessConfigured()
    {
        editSettings([&](AppSettings& s) { s.setIracingDocument(documents->path()); });
        auto window = makeWindow();
        QVERIFY(!window->findChild<QTimer*>(QStringLiteral("autostartTimer")));
    }

    void networkList()
    {
        useExampleNetwork();
        auto window = makeWindow();
        auto* combo = child<QComboBox>(window.get(), "comboBox_netinterfaces");
        // Fixes the filter, the "address - name" format and the order together. Ethernet
        // contributes one entry per IPv4 address, and entries keep the order of the interfaces and
        // of their addresses.
        QCOMPARE(itemTexts(combo),
                 QStringList({"192.168.1.20 - Ethernet", "192.168.1.21 - Ethernet",
                              "10.0.0.7 - Ethernet 2"}));
        for (int i = 0; i < combo->count(); ++i) {
            // The entries carry text only. Code that needs the address of an entry cannot get it
            // from the item data.
            QVERIFY(!combo->itemData(i).isValid());
            QVERIFY(combo->itemIcon(i).isNull());
        }
    }

    void selectionByStoredEntry_data()
    {
        QTest::addColumn<QString>("storedEntry");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("ip");
        QTest::newRow("second entry") << "192.168.1.21 - Ethernet" << 1 << "192.168.1.21";
        QTest::newRow("last entry") << "10.0.0.7 - Ethernet 2" << 2 << "10.0.0.7";
        QTest::newRow("no match: first") << "172.16.0.1 - Gone" << 0 << "192.168.1.20";
        QTest::newRow("address alone is no match") << "10.0.0.7" << 0 << "192.168.1.20";
        QTest::newRow("nothing stored: first") << "" << 0 << "192.168.1.20";
    }

    void selectionByStoredEntry()
    {
        QFETCH(QString, storedEntry);
        QFETCH(int, selected);
        QFETCH(QString, ip);
        editSettings([&](AppSettings& s) {
            s.setNetInterface(storedEntry);
            // None of the example interfaces has this address. The field can show the expected one
            // only if the selected entry replaces the stored IP, as in the second row, where index
            // 1 yields 192.168.1.21.
            s.setIp(QStringLiteral("1.2.3.4"));
        });
        useExampleNetwork();
        auto window = makeWindow();
        QCOMPARE(child<QComboBox>(window.get(), "comboBox_netinterfaces")->currentIndex(),
                 selected);
        // The IP field has to follow even when index 0 is picked by fallback, not just after a
        // change by the user.
        QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_ip")->text(), ip);
        // Building the list stores nothing.
        QCOMPARE(storedNetInterface(), storedEntry);
    }

    void emptyListKeepsTheStoredIp()
    {
        editSettings([&](AppSettings& s) {
            s.setIp(QStringLiteral("10.20.30.40"));
            s.setNetInterface(QStringLiteral("10.20.30.40 - Ethernet"));
        });
        // Nothing survives the filter: two interfaces go by their flags and Wi-Fi has only an IPv6
        // address. With no entry there is no selection either, so the stored IP is all the field
        // can show.
        fakes->network.list = {loopback(), pointToPoint(), usableInterface("Wi-Fi", {"fe80::1"})};
        auto window = makeWindow();
        auto* combo = child<QComboBox>(window.get(), "comboBox_netinterfaces");
        QCOMPARE(combo->count(), 0);
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_ip")->text(),
                 QStringLiteral("10.20.30.40"));
    }

    void changingTheSelectionStoresIt()
    {
        useExampleNetwork();
        auto window = makeWindow();
        auto* combo = child<QComboBox>(window.get(), "comboBox_netinterfaces");
        auto* ip = child<QLineEdit>(window.get(), "lineEdit_ip");

        // Nothing is stored, so the window starts at index 0 and this is a real change. A combo
        // box sends no change signal when the current index is set again, so a step to 0 would
        // prove nothing.
        combo->setCurrentIndex(2);
        QCOMPARE(ip->text(), QStringLiteral("10.0.0.7"));
        QCOMPARE(storedNetInterface(), QStringLiteral("10.0.0.7 - Ethernet 2"));

        combo->setCurrentIndex(1);
        QCOMPARE(ip->text(), QStringLiteral("192.168.1.21"));
        QCOMPARE(storedNetInterface(), QStringLiteral("192.168.1.21 - Ethernet"));

        // No selection: field and store stay.
        combo->setCurrentIndex(-1);
        // Clearing the selection must not blank the address, so both values still belong to index
        // 1.
        QCOMPARE(ip->text(), QStringLiteral("192.168.1.21"));
        QCOMPARE(storedNetInterface(), QStringLiteral("192.168.1.21 - Ethernet"));

        // The next start selects the stored entry.
        window.reset();
        // The first window is destroyed before the second is built, so the new one has only the
        // settings to learn the selection from.
        window = makeWindow();
        QCOMPARE(child<QComboBox>(window.get(), "comboBox_netinterfaces")->currentIndex(), 1);
    }

    // The window knows three addresses, for indexes 0 to 2. The loop tries no selection, the first
    // index past the end and one far beyond; each must leave the address of index 0 in place.
    void outOfRangeIndexDoesNothing()
    {
        useExampleNetwork();
        auto window = makeWindow();
        auto* ip = child<QLineEdit>(window.get(), "lineEdit_ip");
        auto* combo = child<QComboBox>(window.get(), "comboBox_netinterfaces");
        // Entries the window did not fill in have no address behind them.
        while (combo->count() <= 100)
            combo->addItem(QStringLiteral("not the window's %1").arg(combo->count()));
        // The filling above stops at 101 items, which makes 100 a valid index for the combo box.
        // Without these items it would reject 3 and 100, and the window would never be told about
        // them.
        for (int index : {-1, 3, 100}) {
            combo->setCurrentIndex(index);
            QCOMPARE(combo->currentIndex(), index);
            QCOMPARE(ip->text(), QStringLiteral("192.168.1.20"));
        }
        // Still empty, because neither the fallback to index 0 at start nor the foreign entries
        // count as a choice worth storing.
        QCOMPARE(storedNetInterface(), QString());
    }

    void folderDialogRequest()
    {
        editSettings([&](AppSettings& s) { s.setIracingDocument(documents->path()); });
        auto window = makeWindow();
        // click() delivers the signal directly, so the request is already recorded when the next
        // line runs.
        child<QToolButton>(window.get(), "toolButton_openFolder")->click();
        QCOMPARE(fakes->prompts.fileRequests.size(), 1);
        const auto& request = fakes->prompts.fileRequests.first();
        QCOMPARE(request.parent.data(), window.get());
        QCOMPARE(request.caption, QStringLiteral("Path to iracing documents"));
        // The dialog has to open in the stored folder, passed as a file URL and not as a plain
        // path.
        QCOMPARE(request.startAt, QUrl::fromLocalFile(documents->path()));
        QCOMPARE(request.nameFilter, QStringLiteral("iRacing (app.ini)"));
    }

    void cancelledDialogChangesNothing()
    {
        editSettings([&](AppSettings& s) { s.setIracingDocument(documents->path()); });
        auto window = makeWindow();
        auto* field = child<QLineEdit>(window.get(), "lineEdit_ir_PathDocuments");
        // Differs from the stored folder, so the test notices a cancel that resets the field as
        // well as one that stores its text.
        field->setText(QStringLiteral("/typed/but/not/stored"));
        // An empty URL is the answer for a cancelled dialog; the real prompt returns the same
        // after a reject.
        fakes->prompts.fileAnswer = QUrl();
        child<QToolButton>(window.get(), "toolButton_openFolder")->click();
        QCOMPARE(fakes->prompts.fileRequests.size(), 1);
        QCOMPARE(field->text(), QStringLiteral("/typed/but/not/stored"));
        QCOMPARE(storedDocument(), documents->path());
        QVERIFY(fakes->prompts.criticals.isEmpty());
    }

    void choosingAppIniStoresItsFolder()
    {
        auto window = makeWindow(); // first run: one box at start
        QCOMPARE(fakes->prompts.criticals.size(), 1);
        fakes->prompts.fileAnswer = QUrl::fromLocalFile(documents->filePath("app.ini"));
        child<QToolButton>(window.get(), "toolButton_openFolder")->click();
        // Field and settings receive the folder, with the file name cut off: picking
        // "<folder>/app.ini" gives "<folder>".
        QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_ir_PathDocuments")->text(),
                 documents->path());
        QCOMPARE(storedDocument(), documents->path());
        // Still the one box from the start: a folder with app.ini must not raise another.
        QCOMPARE(fakes->prompts.criticals.size(), 1);
    }

    // A failed check separates the field from the settings. The field shows the newly picked
    // folder, while the store keeps the old, valid one until the window is closed.
    void choosingAFolderWithoutAppIni()
    {
        editSettings([&](AppSettings& s) { s.setIracingDocument(documents->path()); });
        auto window = makeWindow();
        QVERIFY(fakes->prompts.criticals.isEmpty());
        // The picked file exists but is not app.ini, so the check has to look into its folder and
        // not just accept that a file was chosen.
        fakes->prompts.fileAnswer = QUrl::fromLocalFile(elsewhere->filePath("readme.txt"));
        child<QToolButton>(window.get(), "toolButton_openFolder")->click();

        QCOMPARE(fakes->prompts.criticals.size(), 1);
        QCOMPARE(fakes->prompts.criticals.first().title, QStringLiteral("Vantor"));
        QCOMPARE(fakes->prompts.criticals.first().text, QString::fromUtf8(AppIniMissing));
        QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_ir_PathDocuments")->text(),
                 elsewhere->path());
        QCOMPARE(storedDocument(), documents->path());

        // Closing stores the field's text all the same.
        window->close();
        // Closing writes the text without the app.ini check, so the stored folder may be one that
        // lacks the file.
        QCOMPARE(storedDocument(), elsewhere->path());
    }
};

VANTOR_TEST_MAIN(TestStartupConfig)
#include "tst_startupconfig.moc"
