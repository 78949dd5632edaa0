#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The server the in-process phase starts and stops while clients hammer it.
// All calls come from the thread that runs the Qt event loop.
class SoakTarget
{
public:
    virtual ~SoakTarget() = default;

    virtual const char* name() const = 0;

    virtual bool start(std::uint16_t port, std::string* error) = 0;
    virtual void stop() = 0;

    // Called ten times a second, like the program's sampler.
    virtual void sampleTick(int /*tick*/) {}
};

// Vantor's own server class. settingsFile is a vantor.ini whose documents
// folder holds an app.ini.
std::unique_ptr<SoakTarget> makeInProcessTarget(const std::string& settingsFile);
