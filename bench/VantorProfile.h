#pragma once

#include "tests/support/ChildProcess.h"

#include <cstdint>
#include <string>

// A throw-away user profile for a Vantor started by the load tools: its own
// data folder with vantor.ini, its own runtime folder (shared with
// vantor-sim, which publishes the telemetry file there), its own simulator
// documents folder, and the offscreen platform. Removed when destroyed.
class VantorProfile
{
public:
    VantorProfile() = default;
    ~VantorProfile();
    VantorProfile(const VantorProfile&) = delete;
    VantorProfile& operator=(const VantorProfile&) = delete;

    bool create(const std::string& tag, std::string* error);

    // Fills the documents folder: with `vantor-sim --prepare-documents` when a
    // vantor-sim program is given, else with a small app.ini of our own.
    bool prepareDocuments(const std::string& simProgram, std::string* error);
    // Writes vantor.ini: the port, autostart on, the documents folder.
    bool writeSettings(std::uint16_t port, std::string* error);
    // Also the browser dashboard's port (0: the dashboard stays off).
    bool writeSettings(std::uint16_t port, std::uint16_t webPort, std::string* error);

    // More INI text at the end of vantor.ini (after writeSettings()).
    bool appendSettings(const std::string& text, std::string* error);

    // XDG folders, HOME and QT_QPA_PLATFORM for vantor and vantor-sim.
    ChildProcess::Environment environment() const;

    const std::string& rootDir() const { return root; }
    std::string settingsFile() const { return root + "/data/vantor/vantor.ini"; }
    const std::string& documentsDir() const { return documents; }
    const std::string& runtimeDir() const { return runtime; }
    std::string logFile(const std::string& name) const { return root + "/" + name + ".log"; }

private:
    std::string root;
    std::string documents;
    std::string runtime;
};
