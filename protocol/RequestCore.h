#pragma once

// The application side of the client protocol, shared by every transport.
// A transport (the TCP connection thread, a WebSocket) frames, reads,
// writes and renders; everything a request means is decided here:
//
//   handle(request)
//       One request, its arguments read by the transport. Returns the typed
//       reply (see Reply), which the transport renders in its own form.
//       Commands (chat macros, keys) and log lines go to the CommandSink.
//   push(record, unsentBytes)
//       Called when the feed published a record (in the transport's own
//       thread). Returns what to push for the subscription, or nothing
//       when there is none, the record is no new live sample, it is not due
//       yet, or the transport has more than MaxUnsentBytes unsent (then the
//       sample is skipped and counted). When the simulator goes, one push
//       says so ("state":"gone"); after a restart the first sample is
//       pushed at once.
//
// One RequestCore per connection, used from one thread at a time; it reads
// records from a RecordSource and never blocks.

#include "feed/RecordSource.h"
#include "raceservice/RaceSource.h"
#include "protocol/Reply.h"
#include "protocol/Request.h"
#include "protocol/VariableJson.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Where the requests that act on the simulator or the window go.
class CommandSink
{
public:
    virtual ~CommandSink() = default;
    // A line for the window's debug log.
    virtual void logLine(const QString& text, int level) = 0;
    // Chat macro by its zero-based index (-1 for a number that is none).
    virtual void chatMacro(int index) = 0;
    virtual void keyPress(int key) = 0;
    // A pit or raw broadcast command: the simulator's broadcast message.
    virtual void simulatorCommand(int kind, int arg1, int arg2) = 0;
};

class InputGate;
class PushBodyCache;

// What the request cores of one transport are served from; each must outlive
// the transport.
struct RequestSources
{
    // The feed's records; null: 207 and 208 answer "NO DATA", the variable
    // requests as before any data.
    const RecordSource* records = nullptr;
    // The simulator's documents folder, asked on each 205 (in the transport's thread).
    std::function<QString()> documentsFolder;
    // Who may send input (206, 209, 215, 216); null lets everyone.
    InputGate* inputGate = nullptr;
    // The race records (217, 219); null answers a record of state "never".
    const RaceSource* race = nullptr;
};

class RequestCore
{
public:
    // A subscriber whose transport holds more than this not yet taken by
    // the peer gets no new frame until it drains: an answer never waits
    // behind more than this and one push.
    static constexpr std::int64_t MaxUnsentBytes = 64 * 1024;

    struct Options
    {
        // The largest reply payload the transport can carry.
        std::int64_t maxReplyBytes = 999999 - 12;
        // What 203 answers: the connection's id.
        qint64 connectionId = 0;
        // The simulator's documents folder, asked on each 205.
        std::function<QString()> documentsFolder;
        // Who is asking, and who may send input (206, 209, 215, 216); no
        // gate lets everyone.
        QHostAddress peer;
        InputGate* inputGate = nullptr;
        // What 217 and 219 answer; none answers a record of state "never".
        const RaceSource* race = nullptr;
        // The characters of a client's name (201) that are kept and logged.
        int maxClientNameLength = 256;
        // Pushed values rendered once for the cores of this core's thread;
        // none: each push is rendered for this core alone.
        PushBodyCache* pushBodies = nullptr;
    };

    // records may be null: 207 and 208 then answer "NO DATA", the variable
    // requests as before any data.
    RequestCore(const RecordSource* records, CommandSink& sink, Options options);

    Reply handle(const Request& request);

    struct Push
    {
        int command = 0; // the code the push goes out with (213)
        int clientId = 0;
        Reply reply; // Json, or an Error
    };
    std::optional<Push> push(const FeedRecord& record, std::int64_t unsentBytes);
    // The newest race record for a 219 subscription, when it is new and due
    // (called when the race source or the feed published).
    std::optional<Push> pushRace(std::int64_t unsentBytes);

    bool subscribed() const { return sampleSubscribed() || raceSubscribed(); }
    // Which one: only a subscriber of that kind needs waking for its source.
    bool sampleSubscribed() const { return subscription.has_value(); }
    bool raceSubscribed() const { return raceSubscription.has_value(); }
    // New samples a subscriber did not get (flow control or missed records).
    std::uint64_t skippedSamples() const { return skipped; }
    const QString& clientName() const { return name; }

private:
    struct Subscription
    {
        int clientId = 0;
        int hz = 0;
        std::vector<std::string> names; // empty: every variable
        // Names resolved for one layout, redone when the layout changes.
        std::shared_ptr<const simlink::Layout> resolvedFor;
        variables::Selection selection;
        bool havePushed = false;
        std::int32_t lastTick = 0; // of the last sample seen
        std::uint64_t lastVersion = 0;
        std::int32_t lastPushedTick = 0;
        FeedRecord::Clock::time_point lastPushedTime;
        bool wasLive = false; // the last record seen was a running simulator's
    };

    struct RaceSubscription
    {
        int clientId = 0;
        int hz = 0;
        std::shared_ptr<const race::RaceRecord> lastPushed;
        std::chrono::steady_clock::time_point lastPushedTime;
    };

    const std::shared_ptr<const FeedRecord>& record() const;
    std::shared_ptr<const race::RaceRecord> raceRecord() const;
    Reply subscribeRace(int clientId, const request::SubscribeParse& parsed);
    Reply fitting(std::string json) const;
    Reply fitting(QByteArray json) const;
    Reply values(const std::vector<std::string>& names) const;
    Reply session(const QString& path) const;
    Reply subscribe(int clientId, const request::SubscribeParse& parsed);
    bool due(const Subscription& s, const FeedRecord& record) const;
    // The push of record's values; a push that does not fit ends the
    // subscription.
    std::optional<Push> pushOf(const FeedRecord& record);
    // Whether this peer may send input as the setting says now; a refusal is
    // logged once per core.
    bool inputAllowed();
    Reply simulatorCommand(int command, const siminput::CommandParse& parse);

    // The newest record's 207 or 208 text as this core answers it: its own
    // copy, taken again when the record changes. The record's text is
    // shared by every connection's thread, and counting references to it
    // from all of them kept its one cache line moving between the cores.
    // Only a short text is copied: a long one costs more to copy and to
    // send than to count, and would be held once per connection.
    static constexpr int MaxOwnCopyBytes = 4096;
    struct OwnText
    {
        std::shared_ptr<const FeedRecord> of; // held, so its address is not reused
        QByteArray text;
    };
    const QByteArray& ownCopy(OwnText& own, const std::shared_ptr<const FeedRecord>& record,
                              const QByteArray& shared);

    const RecordSource* records;
    mutable RecordCache newest;
    OwnText ownTelemetry;
    OwnText ownSessionInfo;
    CommandSink& sink;
    Options options;
    QString name;
    std::optional<Subscription> subscription;
    std::optional<RaceSubscription> raceSubscription;
    std::uint64_t skipped = 0;
    bool refusalLogged = false;
};
