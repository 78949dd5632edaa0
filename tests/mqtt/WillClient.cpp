// A program that connects as the bridge does, with its last will, says
// "connected" and waits to be killed: the test's stand-in for a Vantor that
// ends without saying goodbye.

#include "mqtt/MqttConnection.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: mqtt-will-client HOST PORT PREFIX\n");
        return 2;
    }
    MqttConnection::Options options;
    options.host = argv[1];
    options.port = std::atoi(argv[2]);
    options.clientId = "will-client";
    options.willTopic = std::string(argv[3]) + "/status";
    options.willPayload = "offline";
    MqttConnection* self = nullptr;
    MqttConnection::Handlers handlers;
    handlers.connected = [&self, &options] {
        self->publishNow(options.willTopic, "online", 1, true);
        std::printf("connected\n");
        std::fflush(stdout);
    };
    MqttConnection connection(options, handlers);
    self = &connection;
    connection.start();
    return app.exec();
}
