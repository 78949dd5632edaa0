#pragma once

// A scripted simulator link and desktop for the main window's monitor,
// sampler and request handlers. They record what the window asks of them.

#include "platform/Desktop.h"
#include "simlink/SimulatorLink.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

namespace apptest {

// The window's feed thread calls the link on its own schedule; the test
// hands it one round at a time (runRound()): an open() when the link is not
// open, then one waitForSample(). The script may be changed only between
// rounds, while the feed thread waits at the gate.
class ScriptedLink final : public SimulatorLink
{
public:
    struct Broadcast
    {
        int kind;
        int arg1;
        int arg2;
        bool operator==(const Broadcast& o) const
        {
            return kind == o.kind && arg1 == o.arg1 && arg2 == o.arg2;
        }
    };

    bool openResult = true;
    bool sampleReady = true;
    // Telemetry by variable name; a name missing here is not published.
    QMap<QByteArray, double> variables;
    // Session-info values by their full query path.
    QMap<QByteArray, QByteArray> sessionValues;

    int opens = 0;
    int closes = 0;
    int waits = 0;
    mutable QStringList reads;  // "readDouble SessionTime", in call order
    QStringList sessionQueries; // every path asked for
    QList<Broadcast> broadcasts;

    bool open() override
    {
        if (!takeRound(100))
            return false; // not this feed's turn yet: counts as not opened
        ++opens;
        carryRound = openResult;
        return openResult;
    }
    bool waitForSample(int timeoutMs) override
    {
        // An open that succeeded hands its round on to the wait after it.
        const bool carried = std::exchange(carryRound, false);
        if (!carried && !takeRound(timeoutMs))
            return false;
        ++waits;
        connected = sampleReady;
        return sampleReady;
    }
    // Connected from a round with a sample until a round without one.
    bool isConnected() const override { return connected; }

    // Lets the feed thread make one round and waits until it is back at
    // the gate, with everything it read published.
    bool runRound()
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        permits = 1;
        gateChanged.notify_all();
        const auto limit = std::chrono::seconds(5);
        return gateChanged.wait_for(lock, limit, [this] { return permits == 0; }) &&
               gateChanged.wait_for(lock, limit, [this] { return entries > consumedAt; });
    }
    int variableIndex(const char* name) const override
    {
        const int index = int(
            std::distance(variables.keyBegin(),
                          std::find(variables.keyBegin(), variables.keyEnd(), QByteArray(name))));
        return index < variables.size() ? index : -1;
    }
    int readInt(int index, int entry) const override
    {
        record("readInt", index);
        // Through 64 bits and then the low 32, as a bit field keeps its top bit.
        return static_cast<int>(static_cast<quint32>(static_cast<qint64>(value(index, entry))));
    }
    float readFloat(int index, int entry) const override
    {
        record("readFloat", index);
        return static_cast<float>(value(index, entry));
    }
    double readDouble(int index, int entry) const override
    {
        record("readDouble", index);
        return value(index, entry);
    }
    bool readBool(int index, int entry) const override
    {
        record("readBool", index);
        return value(index, entry) != 0.0;
    }
    int sessionValue(const char* path, char* buffer, int size) override
    {
        sessionQueries << QString::fromLatin1(path);
        buffer[0] = '\0';
        const auto found = sessionValues.constFind(QByteArray(path));
        if (found == sessionValues.constEnd())
            return 0;
        if (found->size() > size)
            return -found->size();
        std::memcpy(buffer, found->constData(), size_t(found->size()));
        buffer[found->size()] = '\0';
        return 1;
    }
    void broadcast(int kind, int arg1, int arg2) override { broadcasts.append({kind, arg1, arg2}); }
    void close() override { ++closes; }

private:
    bool takeRound(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ++entries;
        gateChanged.notify_all();
        if (!gateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return permits > 0; }))
            return false;
        --permits;
        consumedAt = entries;
        gateChanged.notify_all();
        return true;
    }

    std::mutex gateMutex;
    std::condition_variable gateChanged;
    int permits = 0;
    int entries = 0;    // times the feed thread came to the gate
    int consumedAt = 0; // entries when the last round was taken
    bool carryRound = false;
    bool connected = false; // feed thread only

    double value(int index, int entry) const
    {
        if (index < 0 || index >= variables.size() || entry != 0)
            return 0.0;
        return *std::next(variables.cbegin(), index);
    }
    void record(const char* read, int index) const
    {
        const QByteArray name = index >= 0 && index < variables.size()
                                    ? *std::next(variables.keyBegin(), index)
                                    : QByteArray("(unknown)");
        reads << QString::fromLatin1(read) + ' ' + QString::fromLatin1(name);
    }
};

// A desktop with one simulator window that may be there and in front.
class ScriptedDesktop final : public platform::Desktop
{
public:
    static constexpr platform::WindowId SimulatorWindow = 0x2a;
    static constexpr platform::WindowId OtherWindow = 0x99;

    platform::WindowId simulator = 0; // 0: no simulator window
    platform::WindowId foreground = 0;
    int highResolutionBegun = 0;
    int highResolutionEnded = 0;
    QStringList searchedTitles;
    QList<platform::KeyboardInput> keys;

    void showSimulator(bool inFront)
    {
        simulator = SimulatorWindow;
        foreground = inFront ? SimulatorWindow : OtherWindow;
    }
    void hideSimulator()
    {
        simulator = 0;
        foreground = OtherWindow;
    }

    platform::WindowId findTopLevelWindow(const std::string& title) override
    {
        searchedTitles << QString::fromStdString(title);
        return title == "iRacing.com Simulator" ? simulator : 0;
    }
    platform::WindowId foregroundWindow() override { return foreground; }
    void beginHighTimerResolution() override { ++highResolutionBegun; }
    void endHighTimerResolution() override { ++highResolutionEnded; }
    bool sendKeyboardInput(const platform::KeyboardInput& input) override
    {
        keys.append(input);
        return true;
    }
};

} // namespace apptest
