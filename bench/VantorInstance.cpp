/*
 * Runs a server process in a temporary profile and decides when it is ready for load. Starting
 * goes strictly in order: create the folders, fill the documents, pick two ports, write the
 * settings, launch, then poll until the server names itself. The simulator is started separately
 * and gets the same environment, so both processes use one runtime folder. The two wait functions
 * also work alone on a plain address.
 */
#include "bench/VantorInstance.h"

#include "bench/BlockingClient.h"
#include "bench/SocketUtil.h"
#include "protocol/CommandCode.h"

#include <chrono>
#include <thread>

bool VantorInstance::start(std::string* error)
{
    if (!home.create(options.tag, error) || !home.prepareDocuments(options.simProgram, error))
        return false;
    serverPort = sockutil::findFreePort();
    dashboardPort = sockutil::findFreePort();
    // Neither port stays reserved, so the second search may return the first one's port. One more
    // try is made; if they are still equal, the start fails.
    if (dashboardPort == serverPort)
        dashboardPort = sockutil::findFreePort();
    if (serverPort == 0 || dashboardPort == 0 || dashboardPort == serverPort ||
        !home.writeSettings(serverPort, dashboardPort, error) ||
        !home.appendSettings(options.extraSettings, error)) {
        if (error && (serverPort == 0 || dashboardPort == 0 || dashboardPort == serverPort))
            *error = "no free port";
        return false;
    }
    if (!sockutil::resolve("127.0.0.1", serverPort, serverAddress, error) ||
        !sockutil::resolve("127.0.0.1", dashboardPort, dashboardAddress, error))
        return false;
    // The default log lies in the profile's folder and is deleted with it; set vantorLog to keep
    // the output longer.
    const std::string log = options.vantorLog.empty() ? home.logFile("vantor") : options.vantorLog;
    if (!vantor.start(options.vantorProgram, {}, home.environment(), log, error))
        return false;
    // The program starts its server one second after its window is up.
    if (!waitForServer(serverAddress, 20000, &vantor, error)) {
        *error += " (vantor output: " + log + ")";
        vantor.terminate(2000);
        return false;
    }
    return true;
}

void VantorInstance::stop()
{
    stopSimulator();
    vantor.terminate(5000);
}

// Call start() first: it creates the folder that the environment and the log path point into.
bool VantorInstance::startSimulator(std::string* error)
{
    if (options.simProgram.empty()) {
        if (error)
            *error = "no vantor-sim given";
        return false;
    }
    std::vector<std::string> args{"--quiet"};
    args.insert(args.end(), options.simArgs.begin(), options.simArgs.end());
    return sim.start(options.simProgram, args, home.environment(), home.logFile("vantor-sim"),
                     error);
}

void VantorInstance::stopSimulator()
{
    sim.terminate(3000);
}

bool waitForServer(const sockaddr_in& address, int timeoutMs, ChildProcess* watched,
                   std::string* error)
{
    const std::int64_t deadline = sockutil::nowNs() + std::int64_t(timeoutMs) * 1000000;
    std::string last = "no answer";
    while (sockutil::nowNs() < deadline) {
        // Checked in each round, so a process that dies at startup is reported at once instead of
        // after the full timeout.
        if (watched && !watched->running()) {
            if (error)
                *error = "vantor " + watched->endDescription() + " before its server answered";
            return false;
        }
        BlockingClient client;
        BlockingClient::Reply reply;
        if (client.connect(address, 500)) {
            // The name is compared so that another program answering on this port does not pass as
            // the server.
            if (client.request(code(CommandCode::GetServerName), 1, "", 2000, reply) &&
                reply.payload == "vantor")
                return true;
            last = client.lastError();
        } else {
            last = client.lastError();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (error)
        *error =
            "the server did not answer within " + std::to_string(timeoutMs) + " ms (" + last + ")";
    return false;
}

bool waitForTelemetryChange(const sockaddr_in& address, int timeoutMs)
{
    const std::int64_t deadline = sockutil::nowNs() + std::int64_t(timeoutMs) * 1000000;
    BlockingClient client;
    std::string first;
    while (sockutil::nowNs() < deadline) {
        BlockingClient::Reply reply;
        if (!client.isOpen() && !client.connect(address, 1000))
            return false;
        if (!client.request(code(CommandCode::GetTelemetry), 1, "", 2000, reply))
            return false;
        // Later replies are compared with the first non-empty one, not with the one before.
        // Replies of "", "A", "A", "B" return true at the fourth. Unlike in waitForServer(), a
        // failed connect or request ends the wait at once.
        if (first.empty())
            first = reply.payload;
        else if (reply.payload != first)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return false;
}
