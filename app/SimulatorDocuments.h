#pragma once

#include <QString>

// The two files Vantor looks at in the simulator's documents folder.

// folder + "/app.ini"
QString appIniPath(const QString& documentsFolder);
// folder + "/controls.cfg"
QString controlsCfgPath(const QString& documentsFolder);

// True when a regular file app.ini sits in the folder.
bool holdsAppIni(const QString& documentsFolder);

// The whole text of controls.cfg, or the reason it could not be opened.
QString controlsCfgLogText(const QString& documentsFolder);
