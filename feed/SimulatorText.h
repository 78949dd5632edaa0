#pragma once

#include <QByteArray>
#include <QString>

// The text of bytes the simulator or a Windows editor wrote: UTF-8 when they
// are valid UTF-8, otherwise Windows-1252 (so "P\xe9rez" reads "Pérez" and
// "\x92" reads "’").
QString decodeSimulatorText(const QByteArray& bytes);
