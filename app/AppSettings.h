#pragma once

#include "guard/NetLimits.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <mutex>

class QObject;
class QSettings;

// Typed front for the program's INI settings file. Every accessor is one
// read or write of one key, serialised by a mutex, because client threads
// read the documents folder while the GUI thread may be writing.
class AppSettings
{
public:
    // Opens vantor.ini in the per-user local application data directory.
    explicit AppSettings(QObject* parent);
    // Opens the given INI file instead: a profile of its own.
    AppSettings(const QString& filePath, QObject* parent);

    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    static QString defaultFilePath();

    QString fileName() const;

    bool autostartServer() const;
    void setAutostartServer(bool on);

    QString ip() const;
    void setIp(const QString& ip);

    quint16 port() const;
    void setPort(quint16 port);

    // The race model's fuel window (clean laps averaged, 1 to 100, default 5)
    // and the margin added to the fuel to finish (laps, 0 to 100, default 1).
    int raceFuelLaps() const;
    double raceFuelMarginLaps() const;

    // The browser dashboard's port and whether it starts with the server.
    quint16 webPort() const;
    void setWebPort(quint16 port);
    bool webEnabled() const;
    void setWebEnabled(bool on);

    QString netInterface() const;
    void setNetInterface(const QString& entry);

    QByteArray windowState() const;
    void setWindowState(const QByteArray& state);

    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray& geometry);

    // Who may send input to the simulator: "any" (the default), "local",
    // "none" or a list of addresses and ranges (see server/InputPolicy.h).
    QString inputFrom() const;
    void setInputFrom(const QString& text);

    QString iracingDocument() const;
    void setIracingDocument(const QString& folder);

    // What a peer on the network runs into (group [limits]; the README's
    // table of limits lists the keys). A value that is missing, not a
    // number or below 1 gives the default.
    NetLimits netLimits() const;

    // Any key ("group/key"), for the settings groups kept in files of their own.
    QVariant groupValue(const QString& key, const QVariant& fallback) const;
    void setGroupValue(const QString& key, const QVariant& value);

    // Writes pending values to the file now.
    void sync();

private:
    QVariant value(const char* key, const QVariant& fallback) const;
    int positive(const char* key, int fallback) const;
    void setValue(const char* key, const QVariant& value);

    // std::mutex rather than QMutex: ThreadSanitizer sees its hand-over between
    // threads, which happens inside Qt for a contended QMutex.
    mutable std::mutex mutex;
    QSettings* store; // owned by the parent given at construction
};
