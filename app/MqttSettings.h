#pragma once

#include "mqtt/MqttConfig.h"

class AppSettings;

// The settings group `mqtt` of vantor.ini, read into the bridge's
// configuration and written from it. The password is not here: it is kept
// in the credential store (MqttPasswordName).
MqttConfig loadMqttConfig(const AppSettings& settings);
void storeMqttConfig(AppSettings& settings, const MqttConfig& config);

inline const char* const MqttPasswordName = "mqtt-password";
