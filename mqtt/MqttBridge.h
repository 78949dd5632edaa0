#pragma once

#include "mqtt/MqttConfig.h"
#include "mqtt/MqttWorker.h"
#include "web/ThreadTask.h"

#include <QObject>
#include <QString>
#include <QThread>

// The MQTT bridge as the program drives it: started with a configuration,
// stopped, started again with another. Its work runs in a thread of its own,
// which runs only between start() and stop(), so neither the feed nor the
// window ever waits for the broker, and a bridge that is off costs nothing.
// Lives in the thread that made it.
class MqttBridge : public QObject
{
    Q_OBJECT

public:
    explicit MqttBridge(const RequestSources& sources, QObject* parent = nullptr);
    ~MqttBridge() override; // stop()

    // Connects with this configuration (a running one is stopped first). A
    // configuration that cannot be used is logged and not started.
    void start(const MqttConfig& config, const QString& password);
    // Publishes "offline", disconnects and ends the thread; waits at most a
    // few seconds.
    void stop();
    bool isRunning() const { return worker != nullptr; }

signals:
    // MqttConnection::State as int, and the log line that says it.
    void stateChanged(int state, const QString& line);
    void sigDebugString(QString str, int level);
    void sigButtonChatClicked(int id);
    void sigKeyboardKey(int key);
    void sigSimulatorCommand(int kind, int arg1, int arg2);

private:
    RequestSources sources;
    QThread thread;
    ThreadTask task;                // lives in the thread
    MqttWorker* worker = nullptr;   // lives in the thread, made and deleted there
};

// "Connected", "Connecting", ... for the window.
QString mqttStateText(int state);
