// The bridge's broker connection in a Windows program: connects (over TLS
// when given a CA file), publishes one QoS 1 message and ends once the broker
// acknowledged it (exit 0), or when it could not connect (exit 1, with why).
//
//   mqtt-probe HOST PORT TOPIC MESSAGE [CAFILE]

#include "mqtt/MqttConnection.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
    int outcome = 0; // 1 connected, -1 failed
    std::string lastLine;
    MqttConnection::Handlers handlers;
    handlers.stateChanged = [&](MqttConnection::State state, const std::string& line) {
        lastLine = line;
        if (state == MqttConnection::State::Connected)
            outcome = 1;
        else if (state == MqttConnection::State::Retrying)
            outcome = -1;
    };
    MqttConnection connection(options, handlers);
    connection.start();
    connection.queueEvent(argv[3], argv[4]);
    int result = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (outcome == -1) {
            app.exit(1);
        } else if (outcome == 1 && connection.pendingEvents() == 0) {
            result = 0;
            app.exit(0);
        }
    });
    poll.start(20);
    QTimer::singleShot(30000, &app, [&app] { app.exit(1); });
    app.exec();
    connection.stop();
    if (result == 0)
        std::printf("published\n");
    else
        std::printf("not published: %s\n", lastLine.c_str());
    return result;
}
