// The phone dialog's QR code, read back as a phone's camera would: the
// dialog is drawn into an image and decoded by zbarimg.

#include "app/PhoneDialog.h"
#include "tests/support/IsolatedTestMain.h"

#include <QLabel>
#include <QProcess>
#include <QStandardPaths>

// Shows the dialog for a given address, saves a picture of it and lets an outside program decode
// the QR code in that picture. The decoded text and the label's text must both equal the address
// the dialog was given.
class TestPhoneDialog : public QObject
{
    Q_OBJECT

private slots:
    void codeReadsBackAsTheAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("IPv4") << QStringLiteral("http://192.168.1.20:47813/");
        QTest::newRow("IPv6") << QStringLiteral("http://[fe80::1c2b:3dff:fe4e:5f60]:47813/");
        QTest::newRow("loopback, other port") << QStringLiteral("http://127.0.0.1:8080/");
    }

    void codeReadsBackAsTheAddress()
    {
        QFETCH(QString, url);
        const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        // A missing decoder fails the test; it is not skipped.
        QVERIFY2(!zbarimg.isEmpty(), "zbarimg not found (Debian zbar-tools, scripts/setup.sh)");

        PhoneDialog dialog(url, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("dialog.png"));
        QVERIFY(dialog.grab().save(file));

        QProcess zbar;
        // With --raw the output is the bare content without the code type in front, so it can be
        // compared with the address directly.
        zbar.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        QVERIFY(zbar.waitForFinished(30000));
        QCOMPARE(zbar.exitCode(), 0);
        const QStringList codes =
            QString::fromUtf8(zbar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // Comparing the whole list also fails when a second code is found.
        QCOMPARE(codes, QStringList{url});

        // And in large type for typing it in.
        auto* address = dialog.findChild<QLabel*>(QStringLiteral("label_address"));
        QVERIFY(address);
        QCOMPARE(address->text(), url);
        // With a 10 point dialog font the label needs at least 19 points.
        QVERIFY(address->font().pointSizeF() >= 1.9 * dialog.font().pointSizeF());
    }
};

VANTOR_TEST_MAIN(TestPhoneDialog)
#include "tst_phonedialog.moc"
