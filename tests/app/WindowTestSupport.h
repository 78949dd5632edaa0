#pragma once

// A main window wired to scripted services, with a way to tick its monitor
// and sampler timers at once and to start its server on a free loopback port.

#include "tests/app/AppTestSupport.h"
#include "tests/app/SimulatorFakes.h"
#include "tests/support/FreePort.h"
#include "app/Vantor.h"
#include "server/VantorServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace apptest {

// A port that nothing listens on right now.
// Makes the timer time out once, at once, and then leaves it running (or
// stopped) at its interval as before, unless the timeout itself stopped it.
inline void tick(QTimer* timer)
{
    QVERIFY(timer);
    const int interval = timer->interval();
    const bool wasActive = timer->isActive();
    QSignalSpy timeouts(timer, &QTimer::timeout);
    timer->start(0);
    QVERIFY(timeouts.wait(5000));
    QCOMPARE(timeouts.count(), 1);
    timer->setInterval(interval);
    if (timer->isActive() && !wasActive)
        timer->stop();
    else if (timer->isActive())
        timer->start(interval);
}

using testsupport::freePort;

struct ScriptedWindow
{
    FakePrompts prompts;
    FakeNetworkInterfaces network;
    ScriptedLink link;
    FakeDesktop desktop;
    std::unique_ptr<Vantor> window; // last: goes before the services it uses

    // The browser dashboard stays off unless a test turns it on: it would
    // take its fixed port along with every server these tests start.
    explicit ScriptedWindow(bool withDashboard = false)
    {
        if (!withDashboard)
            editSettings([](AppSettings& s) { s.setWebEnabled(false); });
        VantorServices services;
        services.simulatorLink = &link;
        services.desktop = &desktop;
        services.prompts = &prompts;
        services.networkInterfaces = &network;
        window = std::make_unique<Vantor>(services);
    }

    // One round of the feed thread (see ScriptedLink), then one timeout of
    // the window's monitor or sampler timer.
    void monitorTick()
    {
        QVERIFY(link.runRound());
        tick(child<QTimer>("monitorTimer"));
    }
    void samplerTick()
    {
        QVERIFY(link.runRound());
        tick(child<QTimer>("samplerTimer"));
    }

    template <typename T = QWidget> T* child(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    QString text(const char* labelName) const { return child<QLabel>(labelName)->text(); }
    QString status() const { return text("labelIracing"); }
    QPushButton* serverButton() const { return child<QPushButton>("pushButton_startServer"); }
    VantorServer* server() const { return window->findChild<VantorServer*>(); }

    // Presses the button with a free port typed in; the server listens on it.
    quint16 startServer()
    {
        const quint16 port = freePort();
        child<QLineEdit>("lineEdit_port")->setText(QString::number(port));
        serverButton()->click();
        return server() && server()->isListening() ? port : 0;
    }
};

} // namespace apptest
