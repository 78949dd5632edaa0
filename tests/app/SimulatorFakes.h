#pragma once

// A scripted simulator link and desktop for the main window's monitor,
// sampler and request handlers. They record what the window asks of them.

#include "platform/Desktop.h"
#include "simlink/SimulatorLink.h"
#include "telemetry/LayoutWriter.h"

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
        if (sampleReady)
            takeScript();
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
    // The sample and session text of the last round, in the simulator's
    // layout, as the real link hands them to the feed.
    const simlink::Layout& sampleLayout() const override { return layout; }
    simlink::ByteView sampleBytes() const override { return {sample.data(), sample.size()}; }
    std::int32_t sampleTick() const override { return waits; }
    std::uint64_t variablesVersion() const override { return layoutVersion; }
    std::optional<SessionText> sessionText() override
    {
        return SessionText{std::string_view(session), sessionUpdate};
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

    // The script as the simulator would publish it: each variable in the
    // type the simulator gives it, the session values as a session-info text.
    void takeScript()
    {
        telemetry::LayoutBuilder builder(60);
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            builder.add(it.key().toStdString(), typeOf(it.key()));
        simlink::Layout next = builder.finish();
        if (!sameNames(next, layout))
            ++layoutVersion;
        layout = std::move(next);
        sample.assign(std::size_t(layout.header.bufLen), 0);
        for (const simlink::VarInfo& var : layout.vars) {
            const double value = variables.value(QByteArray(var.name));
            if (var.type == simlink::VarType::BitField) // its top bit kept, as the simulator's
                telemetry::storeBits(sample.data(), sample.size(), var, 0,
                                     quint32(qint64(value)));
            else
                telemetry::storeValue(sample.data(), sample.size(), var, 0, value);
        }
        const std::string text = sessionInfoText();
        if (text != session) {
            session = text;
            ++sessionUpdate;
        }
    }

    static simlink::VarType typeOf(const QByteArray& name)
    {
        static const QList<QByteArray> ints = {
            "SessionNum",   "SessionLapsRemain", "DisplayUnits",           "PlayerCarPosition",
            "PlayerCarIdx", "RaceLaps",          "PlayerCarClassPosition", "WeatherType",
            "Skies"};
        if (name == "SessionTime")
            return simlink::VarType::Double;
        if (name == "SessionFlags")
            return simlink::VarType::BitField;
        if (name == "IsOnTrack" || name == "IsReplayPlaying")
            return simlink::VarType::Bool;
        return ints.contains(name) ? simlink::VarType::Int : simlink::VarType::Float;
    }

    static bool sameNames(const simlink::Layout& a, const simlink::Layout& b)
    {
        return std::equal(a.vars.begin(), a.vars.end(), b.vars.begin(), b.vars.end(),
                          [](const simlink::VarInfo& x, const simlink::VarInfo& y) {
                              return std::strcmp(x.name, y.name) == 0 && x.type == y.type;
                          });
    }

    // sessionValues as the simulator writes them: "Section:Key:" paths as
    // keys of their section, "SessionInfo:Sessions:SessionNum:{N}Key:" as
    // keys of session N's list entry.
    std::string sessionInfoText() const
    {
        static const QByteArray entryPath = "SessionInfo:Sessions:SessionNum:{";
        QMap<QByteArray, QList<QPair<QByteArray, QByteArray>>> sections;
        QMap<int, QList<QPair<QByteArray, QByteArray>>> sessions;
        for (auto it = sessionValues.cbegin(); it != sessionValues.cend(); ++it) {
            const QByteArray& path = it.key();
            if (path.startsWith(entryPath)) {
                const int close = path.indexOf('}');
                const int number = path.mid(entryPath.size(), close - entryPath.size()).toInt();
                sessions[number].append({path.mid(close + 1).chopped(1), it.value()});
            } else {
                const QList<QByteArray> keys = path.split(':');
                sections[keys.value(0)].append({keys.value(1), it.value()});
            }
        }
        QByteArray text = "---\n";
        for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
            text += it.key() + ":\n";
            for (const auto& entry : it.value())
                text += " " + entry.first + ": " + entry.second + "\n";
        }
        if (!sessions.isEmpty()) {
            text += "SessionInfo:\n Sessions:\n";
            for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
                text += " - SessionNum: " + QByteArray::number(it.key()) + "\n";
                for (const auto& entry : it.value())
                    text += "   " + entry.first + ": " + entry.second + "\n";
            }
        }
        text += "...\n";
        return text.toStdString();
    }

    simlink::Layout layout;
    std::vector<std::uint8_t> sample;
    std::uint64_t layoutVersion = 0;
    std::string session;
    std::int32_t sessionUpdate = 0;
};

} // namespace apptest
