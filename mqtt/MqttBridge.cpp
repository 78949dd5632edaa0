/*
 * Runs an MqttWorker in a thread of its own and passes its signals on as the bridge's. start()
 * checks the settings, starts the thread and builds the worker there; stop() takes these steps
 * back in reverse. Both wait for the worker's thread, so once stop() returns there is no worker
 * left.
 */
#include "mqtt/MqttBridge.h"

MqttBridge::MqttBridge(const RequestSources& sources, QObject* parent)
    : QObject(parent), sources(sources)
{
    thread.setObjectName(QStringLiteral("mqtt"));
    task.moveToThread(&thread);
}

MqttBridge::~MqttBridge()
{
    stop();
}

void MqttBridge::start(const MqttConfig& config, const QString& password)
{
    // A second start() replaces the running worker, and settings that are refused leave the bridge
    // stopped.
    stop();
    const QString problem = mqttConfigProblem(config);
    if (!problem.isEmpty()) {
        emit sigDebugString(QStringLiteral("(MQTT) - Not started: %1").arg(problem), 0);
        emit stateChanged(int(MqttConnection::State::Stopped), problem);
        return;
    }
    // The thread runs only while the bridge does: switched off, MQTT costs nothing.
    thread.start();
    // Made in its thread, so that its timers and queued calls run there.
    task.runAndWait([this, config, password] {
        worker = new MqttWorker(config, password, sources);
        // Connected before the worker starts, so that its first state change is not missed.
        connect(worker, &MqttWorker::stateChanged, this, &MqttBridge::stateChanged);
        connect(worker, &MqttWorker::stateChanged, this,
                [this](int, const QString& line) { emit sigDebugString(line, 0); });
        connect(worker, &MqttWorker::logLineRequested, this, &MqttBridge::sigDebugString);
        connect(worker, &MqttWorker::chatMacroRequested, this, &MqttBridge::sigButtonChatClicked);
        connect(worker, &MqttWorker::keyRequested, this, &MqttBridge::sigKeyboardKey);
        connect(worker, &MqttWorker::simulatorCommandRequested, this,
                &MqttBridge::sigSimulatorCommand);
        worker->start();
    });
}

void MqttBridge::stop()
{
    if (worker) {
        // The worker is deleted in the thread it was made in, as its timers require, and before
        // quit() ends that thread's event loop.
        task.runAndWait([this] {
            delete worker;
            worker = nullptr;
        });
    }
    // Both return at once when the thread is not running, so stop() may be called at any time.
    thread.quit();
    thread.wait();
}

QString mqttStateText(int state)
{
    switch (static_cast<MqttConnection::State>(state)) {
    case MqttConnection::State::Stopped: return QStringLiteral("Off");
    case MqttConnection::State::Connecting: return QStringLiteral("Connecting");
    case MqttConnection::State::Connected: return QStringLiteral("Connected");
    case MqttConnection::State::Retrying: return QStringLiteral("Waiting to reconnect");
    }
    // Reached by a number that is no State; the text is then empty.
    return {};
}
