/*
 * Turns parsed client requests into typed replies and decides, once a source has published,
 * whether a subscriber gets a push. handle dispatches on the command code; variable and session
 * answers are built as JSON from one FeedRecord and pass through fitting, which replaces an
 * oversized body with an error. Requests that act on the simulator must pass inputAllowed before
 * they reach the sink. subscribe and subscribeRace store the state that push and pushRace compare
 * new records with, so those two return nothing until a subscription is installed.
 */
#include "protocol/RequestCore.h"

#include "protocol/AutoChatTexts.h"
#include "protocol/CommandCode.h"
#include "protocol/InputGate.h"
#include "protocol/JsonText.h"
#include "protocol/PushBodyCache.h"
#include "protocol/ServerInfo.h"
#include "simlink/SessionInfoPath.h"
#include "feed/SimulatorText.h"

#include <limits>
#include <utility>

namespace {

// Session text as 208 decodes it, as UTF-8.
std::string decodedSession(std::string_view raw)
{
    return utf8Bytes(decodeSimulatorText(QByteArray(raw.data(), static_cast<int>(raw.size()))));
}

void appendNameList(std::string& out, const std::vector<std::string>& names)
{
    out += '[';
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += ',';
        json::appendString(out, names[i]);
    }
    out += ']';
}

// The simulator's state as the record shows it: running while it publishes;
// gone once it quit (the record keeps its last sample); never before the
// first sample.
const char* simulatorState(const FeedRecord& record)
{
    if (record.live)
        return "running";
    return record.layout->vars.empty() ? "never" : "gone";
}

void appendState(std::string& out, const FeedRecord& record)
{
    out += "\"state\":\"";
    out += simulatorState(record);
    out += '"';
}

// Opens the object and stops after "values":, so the caller must append the value map and the
// closing brace, as pushJson and values do.
void appendTick(std::string& out, const FeedRecord& record)
{
    out += "{\"tick\":";
    json::appendNumber(out, static_cast<std::int64_t>(record.tick));
    out += ',';
    appendState(out, record);
    out += ",\"values\":";
}

// The pushed body: the sample's values and the session counter.
std::string pushJson(const FeedRecord& record, const variables::Selection& selection)
{
    std::string out;
    // About what a value takes with its name, so that the text is seldom
    // moved while it grows.
    out.reserve(128 + 40 * selection.names.size());
    appendTick(out, record);
    variables::appendValues(out, *record.layout, record.sampleView(), selection);
    out += ",\"update\":";
    json::appendNumber(out, static_cast<std::int64_t>(record.sessionUpdate));
    out += '}';
    return out;
}
} // namespace

RequestCore::RequestCore(const RecordSource* records, CommandSink& sink, Options options)
    : records(records), newest(records), sink(sink), options(std::move(options))
{
}

// Without a record source one shared initial record stands in, so the variable requests still have
// a layout and a sample to read.
const std::shared_ptr<const FeedRecord>& RequestCore::record() const
{
    static const std::shared_ptr<const FeedRecord> initial = FeedRecord::initial();
    return records ? newest.latest() : initial;
}

// A body of exactly maxReplyBytes still passes: with the default, 999987 bytes are sent and 999988
// become the error. The size is compared as 64 bits before it is narrowed to int for QByteArray.
Reply RequestCore::fitting(std::string json) const
{
    if (static_cast<std::int64_t>(json.size()) > options.maxReplyBytes)
        return Reply::error("too large");
    return Reply::json(QByteArray(json.data(), static_cast<int>(json.size())));
}

Reply RequestCore::fitting(QByteArray json) const
{
    if (json.size() > options.maxReplyBytes)
        return Reply::error("too large");
    return Reply::json(std::move(json));
}

Reply RequestCore::handle(const Request& request)
{
    const int command = request.command;
    switch (static_cast<CommandCode>(command)) {
    case CommandCode::ClientName:
        // QString::left returns the whole string for a negative length, so qMax makes a negative
        // limit give an empty name instead.
        name = request.text.left(qMax(0, options.maxClientNameLength));
        sink.logLine(QStringLiteral("(Server) - Client Name: %1").arg(name), 1);
        return Reply::silent();

    case CommandCode::GetServerName:
        sink.logLine(QStringLiteral("(Server) - Get Server name: %1").arg("Vantor"), 0);
        return Reply::text(QByteArrayLiteral("vantor"));

    case CommandCode::GetClientId:
        sink.logLine(QStringLiteral("(Server) - Get Client ID: %1").arg(options.connectionId), 0);
        return Reply::text(QByteArray::number(options.connectionId));

    case CommandCode::GetAutoChatTexts:
        return autoChatReply(options.documentsFolder ? options.documentsFolder() : QString());

    case CommandCode::ChatMacro: {
        if (!inputAllowed())
            return Reply::refused();
        // The wire counts the macros from 1, the sink from 0.
        const int number = request.number;
        // Macro 1 becomes index 0, and 0 becomes -1. The smallest int is mapped by hand because
        // subtracting 1 from it would overflow.
        sink.chatMacro(number == std::numeric_limits<int>::min() ? -1 : number - 1);
        return Reply::text(QByteArrayLiteral("Button ok"));
    }

    case CommandCode::GetTelemetry:
    case CommandCode::GetSessionInfo: {
        if (!records)
            return Reply::error("NO DATA");
        // Serialised once per record, outside any lock.
        const std::shared_ptr<const FeedRecord>& latest = record();
        // Each of the two texts has its own OwnText, so a client that alternates between the
        // requests does not make one displace the other's copy.
        return Reply::json(command == code(CommandCode::GetTelemetry)
                               ? ownCopy(ownTelemetry, latest, latest->telemetryText())
                               : ownCopy(ownSessionInfo, latest, latest->sessionInfoText()));
    }

    case CommandCode::KeyPress:
        if (!inputAllowed())
            return Reply::refused();
        sink.keyPress(request.number);
        return Reply::text(QByteArrayLiteral("KEY OK"));

    case CommandCode::GetVariables: {
        const std::shared_ptr<const FeedRecord> newest = record();
        std::string out = "{";
        appendState(out, *newest);
        out += ",\"vars\":";
        out += variables::listJson(*newest->layout);
        out += '}';
        return fitting(std::move(out));
    }

    case CommandCode::GetValues:
        return values(request.names);

    case CommandCode::GetSession:
        return session(request.text);

    case CommandCode::Subscribe:
        return subscribe(request.clientId, request.subscription);

    case CommandCode::Unsubscribe: {
        subscription.reset();
        raceSubscription.reset();
        std::string out = "{\"subscribed\":[],";
        appendState(out, *record());
        out += '}';
        return fitting(std::move(out));
    }

    case CommandCode::PitCommand:
    case CommandCode::RawBroadcast:
        // The gate is asked before the parse result is looked at, so a refused peer gets the
        // refusal even for a malformed command.
        if (!inputAllowed())
            return Reply::refused();
        return simulatorCommand(command, request.simulatorCommand);

    case CommandCode::GetServerInfo:
        return fitting(serverinfo::json());

    case CommandCode::GetRace:
        return fitting(raceRecord()->json());

    case CommandCode::SubscribeRace:
        return subscribeRace(request.clientId, request.subscription);
    }
    // Any other code, 204 included, is dropped without a word.
    return Reply::silent();
}

// Returns a reference to the core's own copy or to the shared text, so the caller must use it
// before the next call with the same own. The record pointer in own.of tells whether the copy is
// still current.
const QByteArray& RequestCore::ownCopy(OwnText& own,
                                       const std::shared_ptr<const FeedRecord>& record,
                                       const QByteArray& shared)
{
    if (shared.size() > MaxOwnCopyBytes) {
        // Lets go of the earlier record and its copy, which would otherwise stay held while long
        // texts are served.
        own = OwnText();
        return shared;
    }
    if (own.of != record) {
        own.of = record;
        // Built from pointer and length to force a deep copy; assigning shared would only add a
        // reference to the same buffer.
        own.text = QByteArray(shared.constData(), shared.size());
    }
    return own.text;
}

bool RequestCore::inputAllowed()
{
    if (!options.inputGate)
        return true;
    const auto report = [this](const QString& line, int level) { sink.logLine(line, level); };
    if (options.inputGate->allows(options.peer, report))
        return true;
    if (!refusalLogged) {
        refusalLogged = true;
        report(QStringLiteral("(Server) - Input from %1 refused")
                   .arg(InputPolicy::plain(options.peer).toString()),
               0);
    }
    return false;
}

// The OK text means that the command parsed and was handed to the sink; nothing here waits for the
// simulator to act on it.
Reply RequestCore::simulatorCommand(int command, const siminput::CommandParse& parse)
{
    if (!parse.command)
        return Reply::error(parse.error);
    sink.simulatorCommand(parse.command->kind, parse.command->arg1, parse.command->arg2);
    return Reply::text(command == code(CommandCode::PitCommand)
                           ? QByteArrayLiteral("PIT OK")
                           : QByteArrayLiteral("BROADCAST OK"));
}

Reply RequestCore::values(const std::vector<std::string>& names) const
{
    const std::shared_ptr<const FeedRecord> newest = record();
    const variables::Selection selection = variables::select(*newest->layout, names);
    std::string out;
    appendTick(out, *newest);
    variables::appendValues(out, *newest->layout, newest->sampleView(), selection);
    out += '}';
    return fitting(std::move(out));
}

Reply RequestCore::session(const QString& path) const
{
    const std::shared_ptr<const FeedRecord> newest = record();
    std::string out = "{\"update\":";
    json::appendNumber(out, static_cast<std::int64_t>(newest->sessionUpdate));
    out += ',';
    appendState(out, *newest);
    const std::string& text = *newest->sessionText;
    if (path.isEmpty()) {
        out += ",\"text\":";
        json::appendString(out, decodedSession(text));
    } else {
        out += ",\"value\":";
        // Searches the session text before decoding, so only the piece found is decoded. A path
        // without a match gives null, which keeps it apart from a value that is empty text.
        const std::optional<std::string_view> value = simlink::findSessionValue(text, utf8Bytes(path));
        if (value)
            json::appendString(out, decodedSession(*value));
        else
            out += "null";
    }
    out += '}';
    return fitting(std::move(out));
}

// Builds the subscription in a local and checks both a sample push and the answer for size before
// replacing the current one. Names the layout lacks are listed as unknown but stay subscribed,
// since pushOf resolves them again when the layout changes.
Reply RequestCore::subscribe(int clientId, const request::SubscribeParse& parsed)
{
    // Whatever is refused here installs nothing: a subscription already on
    // stays as it was.
    if (!parsed.request)
        return Reply::error(parsed.error);

    const std::shared_ptr<const FeedRecord> newest = record();
    Subscription next;
    next.clientId = clientId;
    next.hz = parsed.request->hz;
    next.names = parsed.request->names;
    next.resolvedFor = newest->layout;
    next.selection = variables::select(*newest->layout, next.names);
    // Only samples after this one are pushed.
    next.lastTick = newest->tick;
    next.lastVersion = newest->version;
    // False when the simulator is already gone, so push sends no separate "gone" for a state this
    // answer has told.
    next.wasLive = newest->live;

    // Refused once, here, rather than answered "too large" with every
    // sample: a push of the newest sample must fit a frame.
    if (static_cast<std::int64_t>(pushJson(*newest, next.selection).size()) >
        options.maxReplyBytes)
        return Reply::error("too large");

    std::vector<std::string> known;
    std::vector<std::string> unknown;
    for (std::size_t i = 0; i < next.selection.names.size(); ++i)
        (next.selection.indices[i] >= 0 ? known : unknown).push_back(next.selection.names[i]);

    std::string out = "{\"subscribed\":";
    appendNameList(out, known);
    out += ",\"unknown\":";
    appendNameList(out, unknown);
    out += ",\"hz\":";
    json::appendNumber(out, static_cast<std::int64_t>(next.hz));
    out += ',';
    appendState(out, *newest);
    out += '}';
    Reply answer = fitting(std::move(out));
    if (answer.kind == Reply::Kind::Answer)
        subscription = std::move(next);
    return answer;
}

std::shared_ptr<const race::RaceRecord> RequestCore::raceRecord() const
{
    // One static object, so that without a race source successive calls return the same pointer
    // and pushRace sees nothing new.
    static const std::shared_ptr<const race::RaceRecord> never =
        std::make_shared<const race::RaceRecord>();
    return options.race ? options.race->latestRace() : never;
}

Reply RequestCore::subscribeRace(int clientId, const request::SubscribeParse& parsed)
{
    if (!parsed.request)
        return Reply::error(parsed.error);
    RaceSubscription next;
    next.clientId = clientId;
    next.hz = parsed.request->hz;
    // Only records after this one are pushed.
    next.lastPushed = raceRecord();
    raceSubscription = std::move(next);
    std::string out = "{\"race\":true,\"hz\":";
    json::appendNumber(out, static_cast<std::int64_t>(parsed.request->hz));
    out += '}';
    return fitting(std::move(out));
}

// Looks for a new record, then applies the rate and the backlog limit. Being held back by either
// leaves lastPushed alone, so that record, or a newer one by then, is still offered at a later
// call.
std::optional<RequestCore::Push> RequestCore::pushRace(std::int64_t unsentBytes)
{
    if (!raceSubscription)
        return std::nullopt;
    RaceSubscription& s = *raceSubscription;
    std::shared_ptr<const race::RaceRecord> next = raceRecord();
    if (next == s.lastPushed)
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    // A default time point means nothing was pushed yet, so the first new record does not wait. At
    // 4 Hz the gap is 1000000 / 4 = 250000 microseconds; testing hz first also keeps 0 out of the
    // division.
    if (s.hz > 0 && s.lastPushedTime != std::chrono::steady_clock::time_point() &&
        now - s.lastPushedTime < std::chrono::microseconds(1000000 / s.hz))
        return std::nullopt;
    if (unsentBytes > MaxUnsentBytes) {
        ++skipped;
        return std::nullopt;
    }
    s.lastPushed = next;
    s.lastPushedTime = now;
    return Push{code(CommandCode::SubscribeRace), s.clientId, fitting(next->json())};
}

bool RequestCore::due(const Subscription& s, const FeedRecord& record) const
{
    if (s.hz == 0 || !s.havePushed)
        return true;
    if (record.tickRate > 0) {
        // Widened before the subtraction so that distant ticks cannot overflow. With tickRate 60
        // and 10 Hz, 5 ticks give 50 and wait, while 6 give 60 and are due. At 25 Hz, 2 ticks give
        // 50 and 3 give 75, so of consecutive samples every third goes out.
        const std::int64_t ticks = std::int64_t(record.tick) - s.lastPushedTick;
        // A lower tick: the simulator started again.
        return ticks < 0 || ticks * s.hz >= record.tickRate;
    }
    // Without a tick rate the publish times of the records are compared, so a late call does not
    // shift the interval.
    return record.published - s.lastPushedTime >= std::chrono::microseconds(1000000 / s.hz);
}

// Tests version, live state, tick, rate and backlog in that order. lastVersion and lastTick move
// on even when nothing is sent, while the lastPushed fields move only with a live push, so a
// sample dropped for backlog does not start a new interval.
std::optional<RequestCore::Push> RequestCore::push(const FeedRecord& record,
                                                   std::int64_t unsentBytes)
{
    if (!subscription || record.version <= subscription->lastVersion)
        return std::nullopt;
    Subscription& s = *subscription;
    s.lastVersion = record.version;
    if (!record.live) {
        // Gone: one push says so, with the last sample; then none until the
        // simulator is back. It goes whatever the backlog: no later sample
        // would tell.
        if (!std::exchange(s.wasLive, false))
            return std::nullopt;
        return pushOf(record);
    }
    // True when the simulator is back after an earlier live push. It bypasses the tick and rate
    // tests, since the new run may show the tick the old one ended on or begin before the interval
    // is over.
    const bool restarted = !std::exchange(s.wasLive, true) && s.havePushed;
    if (record.tick == s.lastTick && !restarted)
        return std::nullopt; // no new sample in this record
    // Gaps count as missed only for a subscriber to every sample: from tick 100 to 104, 104 - 100
    // - 1 = 3 were skipped. At a set rate gaps are expected.
    if (s.hz == 0 && record.tick > s.lastTick)
        skipped += static_cast<std::uint64_t>(record.tick - s.lastTick - 1);
    s.lastTick = record.tick;
    if (!restarted && !due(s, record))
        return std::nullopt;
    if (unsentBytes > MaxUnsentBytes) {
        ++skipped;
        return std::nullopt;
    }
    s.havePushed = true;
    s.lastPushedTick = record.tick;
    s.lastPushedTime = record.published;
    return pushOf(record);
}

// Needs a subscription to be present. The names are resolved against the record's layout first,
// because the indices in a selection are positions in one particular layout.
std::optional<RequestCore::Push> RequestCore::pushOf(const FeedRecord& record)
{
    Subscription& s = *subscription;
    if (s.resolvedFor != record.layout) {
        s.resolvedFor = record.layout;
        s.selection = variables::select(*record.layout, s.names);
    }
    // The body depends on the record and the names alone, which lets cores share it; the client id
    // travels beside it. The push is complete before the subscription may be reset below, after
    // which s must not be used.
    const Push push{code(CommandCode::Subscribe), s.clientId,
                    options.pushBodies
                        ? fitting(options.pushBodies->body(
                              record, s.names, [&] { return pushJson(record, s.selection); }))
                        : fitting(pushJson(record, s.selection))};
    // The simulator's values grew past a frame: said once, and the
    // subscription ends rather than erring with every sample.
    if (push.reply.kind != Reply::Kind::Answer)
        subscription.reset();
    return push;
}
