/*
 * Builds a temporary folder tree that stands in for a user's home, and writes the files a server
 * needs to start in it. create() must come first, since the other paths derive from the root it
 * sets; writeSettings() comes before appendSettings(), which adds to the same file. The
 * environment points child processes into the tree, and the destructor deletes it with the logs
 * inside.
 */
#include "bench/VantorProfile.h"

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

VantorProfile::~VantorProfile()
{
    // The root is set only once create() has made the folder, so an unused profile deletes
    // nothing.
    if (!root.empty()) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
}

bool VantorProfile::create(const std::string& tag, std::string* error)
{
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / (tag + ".XXXXXX")).string();
    // mkdtemp() replaces the X's in place, so pattern then holds the real path, such as
    // vantor-load.aB3xYz in the temporary folder.
    if (!mkdtemp(pattern.data())) {
        if (error)
            *error = "cannot create a temporary folder for the profile";
        return false;
    }
    root = pattern;
    documents = root + "/documents";
    runtime = root + "/runtime";
    for (const char* sub : {"home", "data/vantor", "config", "cache", "runtime", "documents"})
        fs::create_directories(root + "/" + sub, ec);
    // The XDG rules require a runtime folder that only its owner can access.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace, ec);
    return true;
}

bool VantorProfile::prepareDocuments(const std::string& simProgram, std::string* error)
{
    if (!simProgram.empty()) {
        ChildProcess sim;
        if (!sim.start(simProgram, {"--prepare-documents", documents}, environment(),
                       logFile("vantor-sim-prepare"), error))
            return false;
        // Waits at most about 1000 * 10 ms = 10 s for the program to finish.
        for (int i = 0; i < 1000 && sim.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sim.terminate(100);
        // The comparison depends on the exact wording of endDescription(); changing that text
        // would make each preparation fail. There is no fallback to the small app.ini below when a
        // given simulator fails.
        if (sim.endedOnItsOwn() && sim.endDescription() == "exited with status 0" &&
            fs::exists(documents + "/app.ini"))
            return true;
        if (error)
            *error = "vantor-sim --prepare-documents failed (" + sim.endDescription() + "); see " +
                     logFile("vantor-sim-prepare");
        return false;
    }
    std::ofstream ini(documents + "/app.ini");
    ini << "[Autochat Messages]\n"
           "AutoChatStr1=Pitting In$\n"
           "AutoChatStr2=Passing left\n"
           "AutoChatStr3=Thanks!\n";
    if (!ini) {
        if (error)
            *error = "cannot write " + documents + "/app.ini";
        return false;
    }
    return true;
}

bool VantorProfile::writeSettings(std::uint16_t port, std::string* error)
{
    return writeSettings(port, 0, error);
}

bool VantorProfile::writeSettings(std::uint16_t port, std::uint16_t webPort, std::string* error)
{
    const std::string path = settingsFile();
    std::vector<std::string> command = {"/bin/bash", VANTOR_WRITE_PROFILE, path, "--port",
                                        std::to_string(port)};
    // Port 0 stands for no dashboard and becomes --no-web, which is how the shorter overload gets
    // its result.
    if (webPort != 0)
        command.insert(command.end(), {"--web-port", std::to_string(webPort)});
    else
        command.push_back("--no-web");
    command.insert(command.end(), {"--documents", documents});
    // The load comes from one address, far more connections than a LAN
    // device would hold.
    for (const char* limit : {"tcpConnections", "tcpPerAddress", "webConnections",
                              "webPerAddress", "webHeadsPerAddress"})
        command.insert(command.end(), {"--set", std::string("limits/") + limit + "=8192"});
    ChildProcess writer(command);
    if (writer.wait(std::chrono::seconds(10)) != 0) {
        if (error)
            *error = "cannot write " + path + ": " + writer.err;
        return false;
    }
    return true;
}

bool VantorProfile::appendSettings(const std::string& text, std::string* error)
{
    if (text.empty())
        return true;
    // Appends, so the text should open with its own [section] line; otherwise its keys fall into
    // whichever section ends the file. Empty text returns above without touching the file.
    std::ofstream ini(settingsFile(), std::ios::app);
    ini << text;
    if (!ini) {
        if (error)
            *error = "cannot write " + settingsFile();
        return false;
    }
    return true;
}

ChildProcess::Environment VantorProfile::environment() const
{
    // XDG_DATA_HOME must stay in step with settingsFile(), which puts vantor.ini in data/vantor
    // under the root. The offscreen platform lets Qt run without a display.
    return {
        {"HOME", root + "/home"},
        {"XDG_DATA_HOME", root + "/data"},
        {"XDG_CONFIG_HOME", root + "/config"},
        {"XDG_CACHE_HOME", root + "/cache"},
        {"XDG_RUNTIME_DIR", runtime},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
}
