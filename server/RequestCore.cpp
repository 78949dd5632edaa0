/*
 * Answers one client's numbered requests from the newest feed record and builds the pushes for its
 * subscriptions. handle() picks the branch by command code and returns the reply bytes, or nothing
 * where no answer is due. push() and pushRace() are given the chance to send by their caller and
 * decide whether a frame is owed, measured against what the subscription remembers as last sent.
 * Requests that act on the simulator must pass inputAllowed() first and then leave through the
 * sink.
 */
#include "server/RequestCore.h"

#include "simlink/SimulatorText.h"
#include "server/AutoChatTexts.h"
#include "server/CommandCode.h"
#include "server/InputGate.h"
#include "server/JsonText.h"
#include "server/RequestPayload.h"
#include "siminput/SimulatorCommand.h"
#include "simlink/SessionInfoPath.h"

#include <limits>

namespace {
std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Session text as 208 decodes it, as UTF-8.
std::string decodedSession(std::string_view raw)
{
    // The view need not end in a zero byte, so its length is passed along.
    return utf8(decodeSimulatorText(QByteArray(raw.data(), static_cast<int>(raw.size()))));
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

void appendTick(std::string& out, const FeedRecord& record)
{
    // Leaves the object open after "values": and the caller must append the values and the closing
    // brace.
    out += "{\"tick\":";
    json::appendNumber(out, static_cast<std::int64_t>(record.tick));
    out += ",\"values\":";
}
} // namespace

RequestCore::RequestCore(const RecordSource* records, CommandSink& sink, Options options)
    : records(records), newest(records), sink(sink), options(std::move(options))
{
}

const std::shared_ptr<const FeedRecord>& RequestCore::record() const
{
    // Static because a reference is returned: the fallback has to outlive the call.
    static const std::shared_ptr<const FeedRecord> initial = FeedRecord::initial();
    // Without a source the reader is not touched, and requests still find a layout and session
    // text in the initial record.
    return records ? newest.latest() : initial;
}

QByteArray RequestCore::fitting(std::string json) const
{
    // An oversized reply is replaced whole by an error, since JSON cut at the limit would not
    // parse.
    if (static_cast<std::int64_t>(json.size()) > options.maxReplyBytes)
        json = json::error("too large");
    return QByteArray(json.data(), static_cast<int>(json.size()));
}

std::optional<QByteArray> RequestCore::handle(int command, int clientId, const QString& payload)
{
    switch (static_cast<CommandCode>(command)) {
    case CommandCode::ClientName:
        name = payload;
        sink.logLine(QStringLiteral("(Server) - Client Name: %1").arg(name), 1);
        return std::nullopt;

    case CommandCode::GetServerName:
        sink.logLine(QStringLiteral("(Server) - Get Server name: %1").arg("Vantor"), 0);
        return QByteArrayLiteral("vantor");

    case CommandCode::GetClientId:
        sink.logLine(QStringLiteral("(Server) - Get Client ID: %1").arg(options.connectionId), 0);
        return QByteArray::number(options.connectionId);

    case CommandCode::GetAutoChatTexts:
        return autoChatReply(options.documentsFolder ? options.documentsFolder() : QString())
            .toUtf8();

    case CommandCode::ChatMacro: {
        if (!inputAllowed())
            return QByteArrayLiteral("NOT ALLOWED");
        // The wire counts the macros from 1, the sink from 0.
        const int number = payload.toInt(nullptr, 10);
        // "1" reaches the sink as 0. Text that is no number converts to 0 and so arrives as -1;
        // the lowest int also becomes -1, because subtracting from it would overflow.
        sink.chatMacro(number == std::numeric_limits<int>::min() ? -1 : number - 1);
        return QByteArrayLiteral("Button ok");
    }

    case CommandCode::GetTelemetry:
    case CommandCode::GetSessionInfo: {
        // These two codes answer in plain text when there is no source; the JSON requests below
        // fall back on the initial record instead.
        if (!records)
            return QByteArrayLiteral("NO DATA");
        // Serialised once per record, outside any lock.
        const FeedRecord& latest = *record();
        return command == static_cast<int>(CommandCode::GetTelemetry) ? latest.telemetryText()
                                                                      : latest.sessionInfoText();
    }

    case CommandCode::KeyPress:
        if (!inputAllowed())
            return QByteArrayLiteral("NOT ALLOWED");
        // A payload that is not a number is passed on as key 0.
        sink.keyPress(payload.toInt(nullptr, 10));
        return QByteArrayLiteral("KEY OK");

    case CommandCode::GetVariables:
        return fitting(variables::listJson(*record()->layout));

    case CommandCode::GetValues:
        return values(payload);

    case CommandCode::GetSession:
        return session(payload);

    case CommandCode::Subscribe:
        return subscribe(clientId, payload);

    case CommandCode::GetRace:
        return fitting(raceRecord()->json());

    case CommandCode::SubscribeRace:
        return subscribeRace(clientId, payload);

    case CommandCode::Unsubscribe:
        // One request ends both subscriptions, and it gets the same answer when none was on.
        subscription.reset();
        raceSubscription.reset();
        return QByteArrayLiteral("{\"subscribed\":[]}");

    case CommandCode::PitCommand:
    case CommandCode::RawBroadcast:
        if (!inputAllowed())
            return QByteArrayLiteral("NOT ALLOWED");
        return simulatorCommand(command, payload);
    }
    // Any other code, 204 included, is dropped without a word.
    return std::nullopt;
}

bool RequestCore::inputAllowed()
{
    // With no gate set there is no rule to ask, and input is accepted.
    if (!options.inputGate)
        return true;
    const auto report = [this](const QString& line, int level) { sink.logLine(line, level); };
    if (options.inputGate->allows(options.peer, report))
        return true;
    // The gate is asked again at the next request, but a refusal is logged once per core, so a
    // client that keeps sending does not fill the log.
    if (!refusalLogged) {
        refusalLogged = true;
        report(QStringLiteral("(Server) - Input from %1 refused")
                   .arg(InputPolicy::plain(options.peer).toString()),
               0);
    }
    return false;
}

QByteArray RequestCore::simulatorCommand(int command, const QString& payload)
{
    const bool pit = command == static_cast<int>(CommandCode::PitCommand);
    const std::string text = utf8(payload);
    const siminput::CommandParse parse =
        pit ? siminput::parsePitCommand(text) : siminput::parseRawBroadcast(text);
    // Nothing reaches the sink unless the text parsed; otherwise the parser's reason goes back to
    // the client.
    if (!parse.command)
        return QByteArrayLiteral("ERROR: ") +
               QByteArray(parse.error.data(), static_cast<int>(parse.error.size()));
    sink.simulatorCommand(parse.command->kind, parse.command->arg1, parse.command->arg2);
    return pit ? QByteArrayLiteral("PIT OK") : QByteArrayLiteral("BROADCAST OK");
}

QByteArray RequestCore::values(const QString& payload) const
{
    // Holding one record keeps tick, layout and sample from the same moment, even if a newer one
    // is stored meanwhile. The local name hides the member reader.
    const std::shared_ptr<const FeedRecord> newest = record();
    const variables::Selection selection =
        variables::select(*newest->layout, request::parseNames(utf8(payload)));
    std::string out;
    appendTick(out, *newest);
    variables::appendValues(out, *newest->layout, newest->sampleView(), selection);
    out += '}';
    return fitting(std::move(out));
}

QByteArray RequestCore::session(const QString& payload) const
{
    const std::shared_ptr<const FeedRecord> newest = record();
    std::string out = "{\"update\":";
    json::appendNumber(out, static_cast<std::int64_t>(newest->sessionUpdate));
    const std::string& text = *newest->sessionText;
    // An empty payload asks for the whole session text, anything else for the value at that path.
    // A path that is not found gives "value":null, not an error.
    if (payload.isEmpty()) {
        out += ",\"text\":";
        json::appendString(out, decodedSession(text));
    } else {
        out += ",\"value\":";
        const std::optional<std::string_view> value =
            simlink::findSessionValue(text, utf8(payload));
        if (value)
            json::appendString(out, decodedSession(*value));
        else
            out += "null";
    }
    out += '}';
    return fitting(std::move(out));
}

QByteArray RequestCore::subscribe(int clientId, const QString& payload)
{
    const request::SubscribeParse parsed = request::parseSubscribe(utf8(payload));
    // Returning here leaves an earlier subscription running as it was.
    if (!parsed.request)
        return fitting(json::error(parsed.error));

    const std::shared_ptr<const FeedRecord> newest = record();
    Subscription next;
    next.clientId = clientId;
    next.hz = parsed.request->hz;
    next.names = parsed.request->names;
    // The selection's indices fit this layout alone; push() compares against it to know when to
    // look the names up again.
    next.resolvedFor = newest->layout;
    next.selection = variables::select(*newest->layout, next.names);
    // Only samples after this one are pushed.
    next.lastTick = newest->tick;
    next.lastVersion = newest->version;

    std::vector<std::string> known;
    std::vector<std::string> unknown;
    // A negative index marks a name this layout lacks. It stays in next.names, so a later layout
    // can still supply it.
    for (std::size_t i = 0; i < next.selection.names.size(); ++i)
        (next.selection.indices[i] >= 0 ? known : unknown).push_back(next.selection.names[i]);

    std::string out = "{\"subscribed\":";
    appendNameList(out, known);
    out += ",\"unknown\":";
    appendNameList(out, unknown);
    out += ",\"hz\":";
    json::appendNumber(out, static_cast<std::int64_t>(next.hz));
    out += '}';
    subscription = std::move(next);
    return fitting(std::move(out));
}

std::shared_ptr<const race::RaceRecord> RequestCore::raceRecord() const
{
    // One shared empty record, so that repeated calls return the same pointer and pushRace() sees
    // no change.
    static const std::shared_ptr<const race::RaceRecord> never =
        std::make_shared<const race::RaceRecord>();
    return options.race ? options.race->latestRace() : never;
}

QByteArray RequestCore::subscribeRace(int clientId, const QString& payload)
{
    bool ok = false;
    const int hz = payload.trimmed().toInt(&ok, 10);
    // Empty or non-numeric text fails through ok. The lower bound keeps the division in pushRace()
    // meaningful, with 0 handled apart there.
    if (!ok || hz < 0 || hz > 1000)
        return fitting(json::error("219 takes HZ, a whole number from 0 (every record) to 1000"));
    RaceSubscription next;
    next.clientId = clientId;
    next.hz = hz;
    // Only records after this one are pushed.
    next.lastPushed = raceRecord();
    raceSubscription = std::move(next);
    std::string out = "{\"race\":true,\"hz\":";
    json::appendNumber(out, static_cast<std::int64_t>(hz));
    out += '}';
    return fitting(std::move(out));
}

std::optional<RequestCore::Push> RequestCore::pushRace(std::int64_t unsentBytes)
{
    if (!raceSubscription)
        return std::nullopt;
    RaceSubscription& s = *raceSubscription;
    std::shared_ptr<const race::RaceRecord> next = raceRecord();
    // Compared by identity, not content. The subscription keeps the old record alive, so its
    // address cannot be reused by a new one.
    if (next == s.lastPushed)
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    // A default time means nothing has been pushed yet, so the first record goes at once. At 4 Hz
    // the later ones wait 250000 microseconds. A record held back here is not marked as pushed, so
    // a later call can still send it or its successor.
    if (s.hz > 0 && s.lastPushedTime != std::chrono::steady_clock::time_point() &&
        now - s.lastPushedTime < std::chrono::microseconds(1000000 / s.hz))
        return std::nullopt;
    if (unsentBytes > MaxUnsentBytes) {
        ++skipped;
        return std::nullopt;
    }
    s.lastPushed = next;
    s.lastPushedTime = now;
    return Push{s.clientId, fitting(next->json()), static_cast<int>(CommandCode::SubscribeRace)};
}

bool RequestCore::due(const Subscription& s, const FeedRecord& record) const
{
    if (s.hz == 0 || !s.havePushed)
        return true;
    if (record.tickRate > 0) {
        // Widened to 64 bits so that the difference can go negative. With a tick rate of 60 and 25
        // Hz, 2 ticks give 50 and wait, 3 give 75 and are due.
        const std::int64_t ticks = std::int64_t(record.tick) - s.lastPushedTick;
        // A lower tick: the simulator started again.
        return ticks < 0 || ticks * s.hz >= record.tickRate;
    }
    // Without a tick rate the spacing comes from the records' publishing times: 10 Hz needs 100000
    // microseconds between them.
    return record.published - s.lastPushedTime >= std::chrono::microseconds(1000000 / s.hz);
}

std::optional<RequestCore::Push> RequestCore::push(const FeedRecord& record,
                                                   std::int64_t unsentBytes)
{
    if (!subscription || !record.live || record.version <= subscription->lastVersion)
        return std::nullopt;
    Subscription& s = *subscription;
    // Marked as seen before the checks below, so a record turned down by them is not considered
    // again.
    s.lastVersion = record.version;
    if (record.tick == s.lastTick)
        return std::nullopt; // no new sample in this record
    // At hz 0 every sample is wanted, so gaps count as skipped: from tick 100 to 103 adds 2. A
    // lower tick is a restart, not a gap.
    if (s.hz == 0 && record.tick > s.lastTick)
        skipped += static_cast<std::uint64_t>(record.tick - s.lastTick - 1);
    // Moves on even when nothing is sent, while lastPushedTick stays at the last push, from which
    // due() measures.
    s.lastTick = record.tick;
    if (!due(s, record))
        return std::nullopt;
    // The sample is dropped rather than queued. The push state stays untouched, so the rate limit
    // does not delay the next sample on its account.
    if (unsentBytes > MaxUnsentBytes) {
        ++skipped;
        return std::nullopt;
    }
    s.havePushed = true;
    s.lastPushedTick = record.tick;
    s.lastPushedTime = record.published;

    // Must come before the values are read: indices from the old layout would point at the wrong
    // variables in this sample.
    if (s.resolvedFor != record.layout) {
        s.resolvedFor = record.layout;
        s.selection = variables::select(*record.layout, s.names);
    }
    std::string out;
    appendTick(out, record);
    variables::appendValues(out, *record.layout, record.sampleView(), s.selection);
    out += ",\"update\":";
    json::appendNumber(out, static_cast<std::int64_t>(record.sessionUpdate));
    out += '}';
    return Push{s.clientId, fitting(std::move(out))};
}
