/*
 * Runs a throwaway broker process for the MQTT tests and hands them its ports and CA path. The
 * constructor only picks ports; the first start() writes the config, with certificates and
 * passwords if asked, and later starts reuse it, so clients can reconnect to the same address
 * after a stop() or kill(). Everything written lives in one temporary folder that lasts as long as
 * the object. Helper programs run through run(), whose failure makes start() return false.
 */
#pragma once

// A Mosquitto broker of the test's own on 127.0.0.1 (Debian's mosquitto),
// with a config written into a temporary folder: a plain listener and, when
// asked, TLS listeners (a CA made with openssl, one server certificate for
// 127.0.0.1 and localhost and one for another name) and a password file.
// Stopped and started again on the same ports.

#include "tests/support/ChildProcess.h"
#include "tests/support/FreePort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>

#include <unistd.h>

namespace mqtttest {

using testsupport::freePort;

// Blocks for up to 30 s. Error output is merged into standard output so that the warning shows why
// a tool failed; a program that cannot be started also ends up there, since waitForFinished() then
// returns false.
inline bool run(const QString& program, const QStringList& args, const QString& dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << process.readAll();
        return false;
    }
    return true;
}

class TestBroker
{
public:
    // Tests fill this by position, as in Options{true, {}, {}}, so the order of the fields matters
    // and new ones belong at the end.
    struct Options
    {
        bool tls = false;
        QString user;     // with a password file when set
        QString password;
        bool persistent = false; // sessions and queued messages survive a restart
    };

    // Delegates instead of using a default argument, which would need the nested struct's member
    // initializers before the enclosing class is complete.
    TestBroker() : TestBroker(Options{}) {}
    explicit TestBroker(Options options) : options(options)
    {
        port = freePort();
        if (options.tls) {
            tlsPort = freePort();
            wrongNamePort = freePort();
        }
    }
    // The body runs before the members are destroyed, so the broker is stopped while its folder
    // still exists.
    ~TestBroker() { stop(); }

    // Only a path: the file exists once start() has succeeded with tls set.
    QString caFile() const { return dir.filePath(QStringLiteral("ca.crt")); }
    QString folder() const { return dir.path(); }

    bool start()
    {
        if (!configured && !configure())
            return false;
        std::string error;
        if (!process.start("/usr/sbin/mosquitto", {"-c", dir.filePath("broker.conf").toStdString()}, {},
                           dir.filePath("broker.log").toStdString(), &error)) {
            qWarning() << "mosquitto:" << error.c_str();
            return false;
        }
        // A started process is not yet listening, so the plain port is probed until it accepts. A
        // refused probe returns early, making the pause between tries the main wait; qWait() keeps
        // the test's events running meanwhile.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(100))
                return true;
            QTest::qWait(50);
        }
        qWarning() << "mosquitto did not listen on" << port;
        return false;
    }

    void stop() { process.terminate(3000); }
    // A broker that stops reading for a while, and goes on.
    void pause() { process.signal(SIGSTOP); }
    // While paused, the process keeps its sockets open, so clients meet a stalled broker and not a
    // closed connection.
    void resume() { process.signal(SIGCONT); }
    // Signal 9 cannot be caught, so unlike stop() it leaves the broker no chance to shut down in
    // order or save its state.
    void kill() { process.signal(9); process.terminate(1000); }

    quint16 port = 0;
    quint16 tlsPort = 0;
    quint16 wrongNamePort = 0;

private:
    bool makeCertificates()
    {
        const QString d = dir.path();
        const QString openssl = QStringLiteral("/usr/bin/openssl");
        // The CA comes first because both server certificates are signed with its key.
        if (!run(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                           "-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=Vantor test CA"}, d))
            return false;
        // Makes a key and a request, then has the CA sign it. The alternative names go in through
        // the extension file at signing, as openssl does not copy them from a request by default.
        auto server = [&](const QString& name, const QString& san) {
            QFile ext(dir.filePath(name + ".ext"));
            ext.open(QIODevice::WriteOnly);
            ext.write(("subjectAltName=" + san + "\n").toUtf8());
            ext.close();
            return run(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
                                 "-out", name + ".csr", "-subj", "/CN=" + name}, d) &&
                   run(openssl, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey",
                                 "ca.key", "-CAcreateserial", "-days", "2", "-out", name + ".crt",
                                 "-extfile", name + ".ext"}, d);
        };
        // Both certificates come from the same CA and differ in name, so a client that trusts the
        // CA can fail on the second only through its name check.
        return server("local", "IP:127.0.0.1,DNS:localhost") &&
               server("elsewhere", "DNS:not-this-host.example");
    }

    bool configure()
    {
        QString conf = options.persistent
                           ? QStringLiteral("persistence true\npersistence_location %1/\nmax_queued_messages 5000\n")
                                 .arg(dir.path())
                           : QStringLiteral("persistence false\n");
        // With per_listener_settings false, the access lines added further down hold for the plain
        // and the TLS listeners alike.
        conf += QStringLiteral("log_dest stdout\nlog_type all\nper_listener_settings false\n");
        // Started as root, the broker would become the user "mosquitto",
        // who may not read the test's private folder.
        if (::geteuid() == 0)
            conf += QStringLiteral("user root\n");
        conf += QStringLiteral("listener %1 127.0.0.1\n").arg(port);
        if (options.tls) {
            if (!makeCertificates())
                return false;
            for (const auto& [listenerPort, name] :
                 {std::pair<quint16, QString>{tlsPort, "local"}, {wrongNamePort, "elsewhere"}}) {
                // The last three values go in with one arg() call, so a percent sign in a path is
                // not taken for a placeholder.
                conf += QStringLiteral("listener %1 127.0.0.1\ncafile %2\ncertfile %3\nkeyfile %4\n")
                            .arg(listenerPort)
                            .arg(caFile(), dir.filePath(name + ".crt"), dir.filePath(name + ".key"));
            }
        }
        if (!options.user.isEmpty()) {
            // The tool runs inside the folder, so the relative name "passwords" is the same file
            // the config names by its full path.
            if (!run(QStringLiteral("/usr/bin/mosquitto_passwd"),
                     {"-b", "-c", "passwords", options.user, options.password}, dir.path()))
                return false;
            QFile::setPermissions(dir.filePath("passwords"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            conf += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(dir.filePath("passwords"));
        } else {
            conf += QStringLiteral("allow_anonymous true\n");
        }
        QFile file(dir.filePath("broker.conf"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(conf.toUtf8());
        // Set only at the end, so a start() after a failed attempt configures again. The file is
        // closed on return, before the broker reads it.
        configured = true;
        return true;
    }

    Options options;
    QTemporaryDir dir;
    ChildProcess process;
    bool configured = false;
};

} // namespace mqtttest
