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
#include <cstring>
#include <iterator>

namespace apptest {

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
        ++opens;
        return openResult;
    }
    bool waitForSample(int) override
    {
        ++waits;
        return sampleReady;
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
