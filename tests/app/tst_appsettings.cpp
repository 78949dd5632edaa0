// The settings store: defaults, round trips, odd stored values, file format.

#include "app/AppSettings.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/IsolatedTestMain.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

using apptest::MessageCapture;

// Tests use either the file at path(), in a temporary folder shared by the whole class, or the
// default location. init() clears both, so no test depends on what another one stored.
class TestAppSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("vantor.ini")); }

    // Writes a raw value under a key, the way a hand-edited file would hold it.
    void writeRaw(const QString& key, const QVariant& value)
    {
        QSettings raw(path(), QSettings::IniFormat);
        // QSettings writes its pending changes when raw is destroyed at the end of this function,
        // so a store created afterwards finds the value in the file.
        raw.setValue(key, value);
    }

    // Text mode: on Windows the file has CRLF line ends.
    QString fileText() const
    {
        QFile file(path());
        // An unreadable file gives an empty string, so the checks on its content fail rather than
        // stop the run.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

private slots:
    void init()
    {
        // Qt Test calls init() before each test function and also before each data row, so a port
        // stored by one row is gone before the next.
        QFile::remove(path());
        apptest::removeSettingsFile();
    }

    void defaultLocationIsVantorIniInAppLocalData()
    {
        QCOMPARE(AppSettings::defaultFilePath(),
                 QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                     "/vantor.ini");
        QObject owner;
        AppSettings store(&owner);
        QCOMPARE(store.fileName(), AppSettings::defaultFilePath());
    }

    void defaultsWithoutFile()
    {
        QObject owner;
        AppSettings store(&owner);
        QCOMPARE(store.autostartServer(), false);
        QCOMPARE(store.ip(), QString());
        QCOMPARE(store.port(), quint16(47812));
        QCOMPARE(store.webPort(), quint16(47813));
        QCOMPARE(store.webEnabled(), true);
        QCOMPARE(store.netInterface(), QString());
        QCOMPARE(store.windowState(), QByteArray());
        QCOMPARE(store.windowGeometry(), QByteArray());
        QCOMPARE(store.iracingDocument(), QString());
        // Checked while the store is still alive: neither creating it nor reading the defaults may
        // leave a file behind.
        QVERIFY(!QFile::exists(store.fileName()));
    }

    void valuesSurviveANewStore()
    {
        // The explicit length is needed because the first byte is zero, where a length taken from
        // the string would end. The bytes 0x00 and 0xff also show that the value is kept as binary
        // data and not passed through text.
        const QByteArray state("\x00\x01\xffstate", 8);
        const QByteArray geometry("\x01\xd9\xd0\xcbgeom", 8);
        {
            QObject owner;
            AppSettings store(path(), &owner);
            // Each value set here differs from the one defaultsWithoutFile expects, so a value
            // lost on the way to the file would show up as its default.
            store.setAutostartServer(true);
            store.setIp(QStringLiteral("192.168.1.20"));
            store.setPort(50123);
            store.setWebPort(50124);
            store.setWebEnabled(false);
            store.setNetInterface(QStringLiteral("192.168.1.20 - Ethernet"));
            store.setWindowState(state);
            store.setWindowGeometry(geometry);
            // The ü checks that a path outside ASCII survives the file's encoding.
            store.setIracingDocument(QStringLiteral("/home/racer/Documents/iRacing ü"));
        } // the owner's destruction writes the file
        QObject owner;
        AppSettings store(path(), &owner);
        QCOMPARE(store.autostartServer(), true);
        QCOMPARE(store.ip(), QStringLiteral("192.168.1.20"));
        QCOMPARE(store.port(), quint16(50123));
        QCOMPARE(store.webPort(), quint16(50124));
        QCOMPARE(store.webEnabled(), false);
        QCOMPARE(store.netInterface(), QStringLiteral("192.168.1.20 - Ethernet"));
        QCOMPARE(store.windowState(), state);
        QCOMPARE(store.windowGeometry(), geometry);
        QCOMPARE(store.iracingDocument(), QStringLiteral("/home/racer/Documents/iRacing ü"));
    }

    void writesAreSeenAtOnceByTheNextRead()
    {
        QObject owner;
        AppSettings store(path(), &owner);
        store.setIracingDocument(QStringLiteral("/first"));
        QCOMPARE(store.iracingDocument(), QStringLiteral("/first"));
        // The second write to the same key would expose a store that kept returning the first
        // value it had read.
        store.setIracingDocument(QStringLiteral("/second"));
        QCOMPARE(store.iracingDocument(), QStringLiteral("/second"));
    }

    void storedPortIsReadAsItsLow16Bits_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<quint16>("port");
        QTest::newRow("default port") << QVariant(47812) << quint16(47812);
        // 70000 is 65536 + 4464, so the low 16 bits are 4464.
        QTest::newRow("above 65535") << QVariant(70000) << quint16(4464);
        QTest::newRow("text of a number") << QVariant(QStringLiteral("70000")) << quint16(4464);
        // The key is present but holds no number, so the result is 0 and not the default port
        // 47812.
        QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << quint16(0);
        QTest::newRow("empty text") << QVariant(QString()) << quint16(0);
    }

    void storedPortIsReadAsItsLow16Bits()
    {
        QFETCH(QVariant, stored);
        QFETCH(quint16, port);
        // The slash separates section and key, so this is port under [main]. It has to be written
        // before the store is created, so that the store meets it as an existing file.
        writeRaw(QStringLiteral("main/port"), stored);
        QObject owner;
        AppSettings store(path(), &owner);
        QCOMPARE(store.port(), port);
    }

    void portIsStoredAsDecimalUnderMain()
    {
        {
            // The inner block ends before the file is read, because the settings reach the disk
            // when the owner is destroyed.
            QObject owner;
            AppSettings store(path(), &owner);
            // This is also the default port, so the test shows that a value equal to the default
            // is still written out once it is set.
            store.setPort(47812);
            QCOMPARE(store.port(), quint16(47812));
            store.setIracingDocument(QStringLiteral("/docs"));
        }
        const QStringList lines = fileText().split('\n', Qt::SkipEmptyParts);
        const int main = lines.indexOf(QStringLiteral("[main]"));
        QVERIFY2(main >= 0, qPrintable(fileText()));
        int portLine = -1;
        // Stops at the next section header, so a port= line in another section does not count.
        for (int i = main + 1; i < lines.size() && !lines.at(i).startsWith('['); ++i) {
            if (lines.at(i).startsWith(QLatin1String("port=")))
                portLine = i;
        }
        // portLine is still -1 if nothing was found, and main is at least 0 here, so this also
        // catches a missing line.
        QVERIFY2(portLine > main, qPrintable(fileText()));
        // Comparing the whole line rejects a quoted or otherwise encoded form of the number.
        QCOMPARE(lines.at(portLine), QStringLiteral("port=47812"));
        QVERIFY(lines.contains(QStringLiteral("[paths]")));
        QVERIFY(lines.contains(QStringLiteral("iracingdocument=/docs")));
    }

    void booleansAreStoredAsWords()
    {
        {
            QObject owner;
            AppSettings store(path(), &owner);
            store.setAutostartServer(true);
        }
        QVERIFY2(fileText().contains(QLatin1String("autostartserver=true")),
                 qPrintable(fileText()));
    }

    void tracesTheFileLocationOncePerStore()
    {
        // The capture must exist before the stores, since creating them is what produces the
        // traces.
        MessageCapture capture;
        QObject owner;
        AppSettings first(&owner);
        AppSettings second(path(), &owner);
        const QStringList traces = capture.containing(QStringLiteral("Expecting settings at"));
        // One trace for each store, in the order they were created: the default location first,
        // then path().
        QCOMPARE(traces.size(), 2);
        QVERIFY(traces.at(0).startsWith(QLatin1String("Expecting settings at")));
        QVERIFY2(traces.at(0).contains(AppSettings::defaultFilePath()), qPrintable(traces.at(0)));
        QVERIFY2(traces.at(1).contains(path()), qPrintable(traces.at(1)));
    }

    void concurrentReadersSeeWholeValues()
    {
        // A client thread reads the documents folder while the GUI thread
        // switches it; every read must be one of the written values.
        QObject owner;
        AppSettings store(path(), &owner);
        // Both values have the same length but differ in their last 200 characters, so a mixture
        // of the two matches neither.
        const QString a = QStringLiteral("/folder/a/") + QString(200, 'a');
        const QString b = QStringLiteral("/folder/b/") + QString(200, 'b');
        // Set before the reader starts; otherwise its first reads could return the default, which
        // is neither a nor b and would count as bad.
        store.setIracingDocument(a);
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::unique_ptr<QThread> reader(QThread::create([&] {
            while (!stop) {
                const QString seen = store.iracingDocument();
                if (seen != a && seen != b)
                    ++bad;
            }
        }));
        // From here to wait() nothing may leave the function early, as a failing QCOMPARE would:
        // the lambda refers to locals of this function, and destroying a running QThread aborts
        // the program.
        reader->start();
        // The first pass writes b over the initial a and the passes then alternate, so each of the
        // 2000 writes changes the value.
        for (int i = 0; i < 2000; ++i)
            store.setIracingDocument(i % 2 ? a : b);
        stop = true;
        // After the wait the reader has finished, so the count compared below is final.
        reader->wait();
        QCOMPARE(bad.load(), 0);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
