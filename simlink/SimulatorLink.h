#pragma once

#include "simlink/TelemetryLayout.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The program's one client of the simulator's telemetry interface: a
// read-only shared memory block in the simulator's layout, a data-ready
// signal, and the simulator's broadcast message for commands.
//
// Plain C++ (no Qt). The operations are virtual, so the main window works
// with any link that offers them.
class SimulatorLink
{
public:
    using Clock = std::chrono::steady_clock;

    // runtimeDir: on Linux, the folder holding the memory file
    // IRSDKMemMapFileName (the user's runtime directory); with an empty one
    // the link never opens. Ignored on Windows.
    explicit SimulatorLink(std::string runtimeDir = {});
    virtual ~SimulatorLink();

    SimulatorLink(const SimulatorLink&) = delete;
    SimulatorLink& operator=(const SimulatorLink&) = delete;

    // Opens whatever of memory and data-ready signal is not open yet;
    // true when both are. Open memory with a layout that does not fit still
    // counts as open, but the link is not connected.
    virtual bool open();

    // Blocks up to timeoutMs (also when nothing is mapped). True when a sample
    // newer than the last one seen was copied into the link's own buffer.
    virtual bool waitForSample(int timeoutMs);

    // Index of a published variable in the last copied sample, -1 for an
    // unknown name.
    virtual int variableIndex(const char* name) const;

    // Reads of the last copied sample; 0 (false) when not connected, for a bad
    // index, or an entry beyond the variable's count.
    virtual int readInt(int index, int entry) const;
    virtual float readFloat(int index, int entry) const;
    virtual double readDouble(int index, int entry) const;
    virtual bool readBool(int index, int entry) const;

    // Looks a path such as "SessionInfo:Sessions:SessionNum:{1}SessionType:"
    // up in the session-info text. buffer holds size bytes plus a zero byte.
    // 1: value copied; 0: not connected or no such path; negative: minus the
    // length needed.
    virtual int sessionValue(const char* path, char* buffer, int size);

    // Posts the simulator's broadcast message: kind in the low and arg1 in the
    // high 16 bits of the first parameter, arg2 as the second. Kinds outside
    // 0 to 13 send nothing.
    virtual void broadcast(int kind, int arg1, int arg2);

    // Releases the memory and the data-ready signal.
    virtual void close();

    // The simulator reports itself connected and a sample came in the last 30 s.
    virtual bool isConnected() const;

    // The last copied sample as a whole: the layout it was read by, its bytes
    // and its tick count. Empty (no variables, no bytes) before the first
    // sample and after close(). Valid until the next waitForSample().
    virtual const simlink::Layout& sampleLayout() const;
    virtual simlink::ByteView sampleBytes() const;
    virtual std::int32_t sampleTick() const;
    // Changes whenever sampleLayout() gets variables read afresh; while it
    // stays the same, so do they.
    virtual std::uint64_t variablesVersion() const;

    // The whole session-info text with its update counter, copied afresh
    // when the counter moved; nothing while not connected. The text stays
    // valid until the next call.
    struct SessionText
    {
        std::string_view text;
        std::int32_t update = 0;
    };
    virtual std::optional<SessionText> sessionText();

protected:
    // Called after a sample buffer was copied and before its tick count is
    // read again: the moment a simulator writing meanwhile tears the copy.
    virtual void sampleCopied() {}
    // The clock that dates samples for the 30-second rule.
    virtual Clock::time_point currentTime() const { return Clock::now(); }

private:
    bool takeNewSample();
    bool loadSessionText();

    struct State;
    std::unique_ptr<State> state;
};
