// The bridge's broker connection in a Windows program: connects (over TLS
// when given a CA file), publishes one QoS 1 message and ends once the broker
// acknowledged it (exit 0), or when it could not connect (exit 1, with why).
//
//   mqtt-probe HOST PORT TOPIC MESSAGE [CAFILE]

#include "mqtt/MqttConnection.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: mqtt-probe HOST PORT TOPIC MESSAGE [CAFILE]\n");
        return 2;
    }
    MqttConnection::Options options;
    options.host = argv[1];
    options.port = std::atoi(argv[2]);
    options.clientId = "vantor-windows-probe";
    if (argc == 6) {
        options.tls = true;
        options.caFile = argv[5];
    }
    std::atomic<int> outcome{0}; // 1 connected, -1 failed
    std::mutex lineMutex;
    std::string lastLine;
    MqttConnection::Handlers handlers;
    handlers.stateChanged = [&](MqttConnection::State state, const std::string& line) {
        std::lock_guard<std::mutex> lock(lineMutex);
        lastLine = line;
        if (state == MqttConnection::State::Connected)
            outcome = 1;
        else if (state == MqttConnection::State::Retrying)
            outcome = -1;
    };
    MqttConnection connection(options, handlers);
    connection.start();
    connection.queueEvent(argv[3], argv[4]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (outcome == -1)
            break;
        if (outcome == 1 && connection.pendingEvents() == 0) {
            connection.stop();
            std::printf("published\n");
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    connection.stop();
    std::lock_guard<std::mutex> lock(lineMutex);
    std::printf("not published: %s\n", lastLine.c_str());
    return 1;
}
