#pragma once

#include "tests/support/ChildProcess.h"
#include "bench/VantorProfile.h"

#include <cstdint>
#include <string>
#include <vector>

#include <netinet/in.h>

// A Vantor process started with its own profile on a free loopback port,
// and optionally a vantor-sim publishing into the same runtime folder.
class VantorInstance
{
public:
    struct Options
    {
        std::string vantorProgram;
        std::string simProgram;           // empty: no simulator
        std::vector<std::string> simArgs; // after --quiet
        std::string vantorLog;            // empty: the profile's vantor.log
        std::string tag = "vantor-load";
        std::string extraSettings; // appended to vantor.ini (INI text)
    };

    explicit VantorInstance(Options options) : options(std::move(options)) {}

    // Starts vantor and waits until its server answers.
    bool start(std::string* error);
    void stop();

    bool startSimulator(std::string* error);
    void stopSimulator();
    bool simulatorRunning() { return sim.running(); }
    const std::string& simulatorProgram() const { return options.simProgram; }

    ChildProcess& process() { return vantor; }
    ChildProcess& simulator() { return sim; }
    const sockaddr_in& address() const { return serverAddress; }
    // The browser dashboard's HTTP and WebSocket port.
    const sockaddr_in& webAddress() const { return dashboardAddress; }
    std::uint16_t port() const { return serverPort; }
    const VantorProfile& profile() const { return home; }

private:
    Options options;
    VantorProfile home;
    ChildProcess vantor;
    ChildProcess sim;
    std::uint16_t serverPort = 0;
    sockaddr_in serverAddress{};
    std::uint16_t dashboardPort = 0;
    sockaddr_in dashboardAddress{};
};

// Polls until a connection gets "vantor" back for a server-name request, or
// the time is up, or `watched` ends.
bool waitForServer(const sockaddr_in& address, int timeoutMs, ChildProcess* watched,
                   std::string* error);

// Polls telemetry until two replies differ, which shows that simulator values
// reach the server's copy.
bool waitForTelemetryChange(const sockaddr_in& address, int timeoutMs);
