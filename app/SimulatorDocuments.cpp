/*
 * Builds both paths by plain joining and looks at the disk afresh on each call, so a changed
 * folder needs no reset.
 */
#include "app/SimulatorDocuments.h"

#include <QFile>
#include <QFileInfo>

QString appIniPath(const QString& documentsFolder)
{
    return documentsFolder + QStringLiteral("/app.ini");
}

QString controlsCfgPath(const QString& documentsFolder)
{
    return documentsFolder + QStringLiteral("/controls.cfg");
}

bool holdsAppIni(const QString& documentsFolder)
{
    // False for a missing path and also for a folder named app.ini.
    return QFileInfo(appIniPath(documentsFolder)).isFile();
}

QString controlsCfgLogText(const QString& documentsFolder)
{
    QFile file(controlsCfgPath(documentsFolder));
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return QString::fromUtf8(file.readAll());
}
