// The files of the simulator's documents folder the window looks at:
// app.ini and controls.cfg.

#include "tests/support/IsolatedTestMain.h"
#include "app/SimulatorDocuments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
} // namespace

class TestSimulatorDocuments : public QObject
{
    Q_OBJECT

private slots:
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
};

VANTOR_TEST_GUILESS_MAIN(TestSimulatorDocuments)
#include "tst_simulatordocuments.moc"
