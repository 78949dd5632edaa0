#pragma once

#include <string>

// The MQTT step: a Mosquitto broker of the bench's own on 127.0.0.1, and
// Vantor started twice with the bench writing the simulator's memory file at
// 60 samples a second: once without MQTT, once publishing telemetry at 60 Hz
// (the samples' 20 variables) and the race record at 10 Hz, or the rates
// given. Prints Vantor's CPU in both (share of one core) and its MQTT
// thread's in the second, the latency from a sample's publication
// to a subscriber's receipt of its telemetry message (median, p99), and the
// messages' rates and sizes.
struct MqttBenchOptions
{
    std::string vantorProgram;
    double seconds = 5.0;
    int telemetryHz = 60;
    int raceHz = 10;
};

// False when the step could not be measured.
bool runMqttBench(const MqttBenchOptions& options);
