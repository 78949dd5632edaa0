#pragma once

#include "mqtt/MqttConfig.h"

#include <QGroupBox>

class AppSettings;
class MqttBridge;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace platform {
class SecretStore;
}

// The window's "MQTT" group: the bridge's settings, the connection's state,
// and "Apply", which stores them and starts (or stops) the bridge. The
// password field is write-only: it shows whether one is stored, never what.
// GUI thread only.
class MqttGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    MqttGroupBox(AppSettings& settings, MqttBridge& bridge, platform::SecretStore& secrets,
                 QWidget* parent = nullptr);

    // At program start: connects when the settings say so.
    void startIfEnabled();

signals:
    void logLine(QString text, int level);

private:
    void fill(const MqttConfig& config);
    MqttConfig fromFields() const;
    void apply();
    void start(const MqttConfig& config);
    void showState(int state, const QString& line);
    void showPasswordState();

    AppSettings& settings;
    MqttBridge& bridge;
    platform::SecretStore& secrets;
    bool passwordStored = false;

    QCheckBox* enabled;
    QLineEdit* host;
    QSpinBox* port;
    QCheckBox* tls;
    QLineEdit* caFile;
    QCheckBox* verifyName;
    QLineEdit* user;
    QLineEdit* password;
    QLineEdit* clientId;
    QLineEdit* prefix;
    QSpinBox* telemetryHz;
    QSpinBox* raceHz;
    QLineEdit* variables;
    QCheckBox* commands;
    QCheckBox* discovery;
    QPushButton* applyButton;
    QLabel* state;
};
