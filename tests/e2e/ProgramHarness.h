#pragma once

// Runs the built programs as child processes: vantor-sim and vantor in the
// background, each with the test's own runtime and data folders, and
// vantor-client once per request.

#include "tests/support/Fixtures.h"
#include "tests/support/FreePort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace e2e {

// Polls until done() holds or timeoutMs passed; true when it held.
inline bool pollUntil(const std::function<bool()>& done, int timeoutMs = 10000, int stepMs = 20)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(stepMs);
    }
    return true;
}

using testsupport::freePort;

// The folders one run of the programs sees as the user's own.
class UserFolders
{
public:
    UserFolders()
    {
        for (const char* sub : {"home", "data/vantor", "runtime", "documents"})
            QDir(dir.path()).mkpath(QLatin1String(sub));
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
    }

    bool isValid() const { return dir.isValid(); }
    QString path(const QString& sub) const { return dir.filePath(sub); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", path("home"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CONFIG_HOME", path("home/.config"));
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        return env;
    }

    // The settings vantor starts with: its server on port, started by itself,
    // and, when webPort is given, its dashboard there.
    bool writeSettings(quint16 port, const QString& documents, quint16 webPort = 0) const
    {
        QStringList args{QStringLiteral(VANTOR_WRITE_PROFILE), path("data/vantor/vantor.ini"),
                         QStringLiteral("--port"), QString::number(port),
                         QStringLiteral("--documents"), documents};
        if (webPort != 0)
            args << QStringLiteral("--web-port") << QString::number(webPort);
        return QProcess::execute(QStringLiteral("bash"), args) == 0;
    }

private:
    QTemporaryDir dir;
};

// A program running in the background until the object goes.
class Child
{
public:
    Child(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        process.setProcessEnvironment(env);
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
        process.waitForStarted(5000);
    }
    ~Child()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool isRunning() const { return process.state() == QProcess::Running; }

    // Everything it printed on standard output so far.
    QByteArray output()
    {
        process.waitForReadyRead(0);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return out;
    }
    QByteArray errors()
    {
        output();
        return err;
    }
    bool waitForOutput(const QByteArray& text, int from = 0, int timeoutMs = 10000)
    {
        return pollUntil([&] { return output().indexOf(text, from) >= 0; }, timeoutMs);
    }

private:
    QProcess process;
    QByteArray out;
    QByteArray err;
};

struct ClientRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// One request of vantor-client to the server on port.
inline ClientRun runClient(quint16 port, const QStringList& request)
{
    QProcess client;
    client.start(QStringLiteral(VANTOR_CLIENT_EXE),
                 QStringList{"--port", QString::number(port), "--timeout", "3000"} + request);
    ClientRun run;
    if (!client.waitForFinished(10000)) {
        client.kill();
        client.waitForFinished(1000);
        return run;
    }
    run.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    run.out = client.readAllStandardOutput().trimmed();
    run.err = client.readAllStandardError();
    return run;
}

// Waits until something listens on port of this machine.
inline bool waitForListening(quint16 port, int timeoutMs = 10000)
{
    return pollUntil(
        [port] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        },
        timeoutMs, 50);
}

} // namespace e2e
