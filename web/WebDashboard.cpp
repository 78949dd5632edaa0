/*
 * Keeps the dashboard's service in a thread of its own and lets the owner drive it from outside.
 * start, stop and the destructor run their work there through the task object and wait for it,
 * while a changed input setting is only queued. The listening state is copied into members under
 * stateMutex, so the getters answer without entering that thread.
 */
#include "web/WebDashboard.h"

#include "web/DashboardService.h"

WebDashboard::WebDashboard(const RequestSources& sources, QObject* parent)
    : WebDashboard(sources, WebListener::Limits{}, parent)
{
}

WebDashboard::WebDashboard(const RequestSources& sources, const WebListener::Limits& limits,
                           QObject* parent)
    : QObject(parent), dashboard(new DashboardService(limits, sources))
{
    thread.setObjectName(QStringLiteral("web dashboard"));
    // Qt moves only objects without a parent, so the service is created without one and deleted by
    // hand in the destructor.
    dashboard->moveToThread(&thread);
    task.moveToThread(&thread);
    // These connections choose their way at each emit: a signal emitted outside this object's
    // thread is queued to it, so the emitter does not wait for the receivers.
    connect(dashboard, &DashboardService::chatMacroRequested, this,
            &WebDashboard::sigButtonChatClicked);
    connect(dashboard, &DashboardService::keyRequested, this, &WebDashboard::sigKeyboardKey);
    connect(dashboard, &DashboardService::simulatorCommandRequested, this,
            &WebDashboard::sigSimulatorCommand);
    connect(dashboard, &DashboardService::logLine, this, &WebDashboard::sigDebugString);
    connect(dashboard, &DashboardService::clientCountChanged, this,
            &WebDashboard::sigClientCountChanged);
    thread.start();
}

WebDashboard::~WebDashboard()
{
    stop();
    // The service is deleted in the thread it lives in. This must come before quit(), since the
    // task needs the thread's event loop still running.
    task.runAndWait([this] {
        delete dashboard;
        dashboard = nullptr;
    });
    thread.quit();
    thread.wait();
}

void WebDashboard::setListenAddress(const QHostAddress& address)
{
    // Read by the next start(); a listener already open keeps its address.
    const std::lock_guard<std::mutex> lock(stateMutex);
    listenAddress = address;
}

bool WebDashboard::start(quint16 port)
{
    // The listener lives in the dashboard's thread: asked there and waited
    // for, which is safe as that thread never waits for this one.
    task.runAndWait([this, port] {
        WebListener& web = dashboard->listener();
        std::unique_lock<std::mutex> lock(stateMutex);
        const QHostAddress address = listenAddress;
        // Released while listening is tried, so that the getters are not held up by it.
        lock.unlock();
        // A second start() while listening opens nothing new: the port asked for is ignored and
        // the state is copied again.
        if (!web.isListening())
            web.listen(address, port);
        lock.lock();
        listening = web.isListening();
        listeningPort = web.port();
        error = listening ? QString() : web.errorString();
    });
    return isListening();
}

void WebDashboard::stop()
{
    task.runAndWait([this] {
        // The listener closes before the browsers are ended, so that no new connection is accepted
        // after them.
        dashboard->listener().close();
        dashboard->closeClients();
    });
    const std::lock_guard<std::mutex> lock(stateMutex);
    listening = false;
    listeningPort = 0;
}

bool WebDashboard::isListening() const
{
    const std::lock_guard<std::mutex> lock(stateMutex);
    return listening;
}

quint16 WebDashboard::port() const
{
    const std::lock_guard<std::mutex> lock(stateMutex);
    return listeningPort;
}

QString WebDashboard::errorString() const
{
    const std::lock_guard<std::mutex> lock(stateMutex);
    return error;
}

void WebDashboard::inputSettingChanged()
{
    DashboardService* service = dashboard;
    QMetaObject::invokeMethod(service, "inputSettingChanged", Qt::QueuedConnection);
}

QString dashboardUrl(const QString& address, quint16 port)
{
    const QString host = address.contains(QLatin1Char(':')) ? QLatin1Char('[') + address + QLatin1Char(']') : address;
    return QStringLiteral("http://%1:%2/").arg(host).arg(port);
}
