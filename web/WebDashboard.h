#pragma once

#include "web/DashboardClient.h"
#include "web/ThreadTask.h"
#include "web/WebListener.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <mutex>

class DashboardService;

// The browser dashboard as the main window drives it: started and stopped
// with the TCP server. Its listener and browsers run in a thread of their
// own, so browsers never wait for the window nor the window for them.
class WebDashboard : public QObject
{
    Q_OBJECT

public:
    WebDashboard(const RequestSources& sources, QObject* parent);
    WebDashboard(const RequestSources& sources, const WebListener::Limits& limits,
                 QObject* parent);
    ~WebDashboard() override;

    // Where start() listens; all addresses unless set.
    void setListenAddress(const QHostAddress& address);
    // Listens; false and errorString() if that failed.
    bool start(quint16 port);
    void stop(); // ends every browser's connection too
    bool isListening() const;
    quint16 port() const;
    QString errorString() const;
    // The input setting changed: open pages are told at once. Returns
    // without waiting for the dashboard's thread.
    void inputSettingChanged();

    // Called in the dashboard's thread: hands each browser's push there.
    DashboardService* service() const { return dashboard; }

signals:
    void sigButtonChatClicked(int id); // zero-based, as the TCP server's
    void sigKeyboardKey(int key);
    void sigSimulatorCommand(int kind, int arg1, int arg2); // pit and raw broadcast commands
    void sigDebugString(QString str, int level);
    void sigClientCountChanged(int count);

private:
    QThread thread;
    ThreadTask task;             // lives in the thread: runs what is asked of it there
    DashboardService* dashboard; // lives in the thread, deleted there before it ends
    QHostAddress listenAddress = QHostAddress::Any;
    // Written in the dashboard's thread, read in this one. std::mutex, so
    // that ThreadSanitizer sees the hand-over (Qt's own is not instrumented).
    mutable std::mutex stateMutex;
    bool listening = false;
    quint16 listeningPort = 0;
    QString error;
};

// "http://ADDRESS:PORT/", with brackets around an IPv6 address.
QString dashboardUrl(const QString& address, quint16 port);
