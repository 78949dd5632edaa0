#pragma once

#include <cstddef>
#include <cstdint>

// What the MQTT step's rates cost at the least on this machine, to read its
// figures against: one thread that wakes at each message's time and
// publishes payloads of the same sizes through libmosquitto to the same
// broker (no reading, no JSON, no event loop but its own), and the same
// thread's wake-ups alone. Shares of one core; negative when not measured.
struct MqttFloor
{
    double publisher = -1;
    double wakeUpsAlone = -1;
};

MqttFloor measureMqttFloor(std::uint16_t brokerPort, int telemetryHz, int raceHz,
                           std::size_t telemetryBytes, std::size_t raceBytes, double seconds);
