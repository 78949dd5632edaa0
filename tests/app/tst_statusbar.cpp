// The status bar's client text for a number of connected clients.

#include "tests/support/IsolatedTestMain.h"
#include "app/StatusBar.h"

// Calls only the free function that builds the text, so no widget is created.
class TestStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void clientStatusText_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "client not connected";
        QTest::newRow("one") << 1 << "1 client connected";
        QTest::newRow("three") << 3 << "3 clients connected";
        // Counts below one share the wording for none: -1 reads like 0.
        QTest::newRow("negative count") << -1 << "client not connected";
    }

    void clientStatusText()
    {
        QFETCH(int, clients);
        QFETCH(QString, text);
        // The :: is needed because the slot of the same name would otherwise hide the function
        // under test.
        QCOMPARE(::clientStatusText(clients), text);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
