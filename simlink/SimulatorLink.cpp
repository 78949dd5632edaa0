#include "simlink/SimulatorLink.h"

#include "platform/Desktop.h"
#include "simlink/BroadcastMessage.h"
#include "simlink/SessionInfoPath.h"
#include "simlink/SharedMemory.h"
#include "telemetry/ByteOrder.h"
#include "telemetry/LayoutReader.h"
#include "telemetry/SampleValues.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace simlink;

namespace {

// A copy whose tick count changed while it was taken is retried this often.
constexpr int kTornRetries = 2;
constexpr std::chrono::seconds kSampleFreshness{30};

// The simulator writes the memory while we read it: fetch the words that
// guard a copy afresh each time, never from a value the compiler kept.
std::int32_t loadShared(const std::uint8_t* at)
{
    const volatile std::uint8_t* p = at;
    std::uint8_t bytes[4] = {p[0], p[1], p[2], p[3]};
    return loadInt32(bytes);
}

// Keeps the reads of a copy between the two reads of the word that guards it.
inline void orderReads()
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not model fences; a compiler barrier does the job
    // on the x86 machines it runs on.
    std::atomic_signal_fence(std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
}

// The highest tick count among the buffers in use, and which buffer has it.
std::int32_t newestTick(ByteView memory, const Header& header, int& newest)
{
    newest = 0;
    std::int32_t tick = loadShared(memory.data + bufferTickOffset(0));
    for (int i = 1; i < header.numBuf; ++i) {
        const std::int32_t t = loadShared(memory.data + bufferTickOffset(i));
        if (t > tick) {
            tick = t;
            newest = i;
        }
    }
    return tick;
}

} // namespace

struct SimulatorLink::State
{
    explicit State(std::string runtimeDir) : memory(std::move(runtimeDir)) {}

    SharedMemory memory;

    // The last sample copied, with the layout it was read by.
    Layout layout;
    std::vector<std::uint8_t> sample;
    bool haveSample = false;
    Clock::time_point sampleTime;
    // The next sample is copied here, so a new one allocates nothing.
    std::vector<std::uint8_t> spare;

    // The variable headers the layout's variables were read from, byte for
    // byte: while they stay the same the variables are not read again.
    std::vector<std::uint8_t> varHeaderBytes;
    std::int32_t varHeaderOffset = 0;
    std::int32_t varBufLen = 0;
    bool haveVariables = false;
    std::uint64_t variablesVersion = 0;
    std::unordered_map<std::string_view, int> indexByName; // views into layout.vars

    // What the last look at the memory found.
    bool layoutFits = false;
    bool statusConnected = false;
    bool haveLastTick = false;
    std::int32_t lastTick = 0;

    // The session-info text, copied when its update counter moves.
    std::string sessionText;
    bool haveSessionText = false;
    std::uint64_t textGeneration = 0;
    std::int32_t textUpdate = 0;
    std::int32_t textOffset = 0;
    std::int32_t textLen = 0;

    ByteView sampleView() const { return {sample.data(), sample.size()}; }

    void forgetMemory()
    {
        layoutFits = false;
        statusConnected = false;
        haveLastTick = false;
        haveSessionText = false;
    }

    // The header of the mapped memory; a layout that does not fit forgets
    // everything read from it.
    std::optional<Header> checkedHeader(ByteView memoryView)
    {
        std::optional<Header> header = readHeader(memoryView);
        if (!header)
            forgetMemory();
        return header;
    }

    ByteView varHeaders(ByteView memoryView, const Header& header) const
    {
        return {memoryView.data + header.varHeaderOffset,
                static_cast<std::size_t>(header.numVars) * kVarHeaderSize};
    }

    // True when the variables read last would be read again from this memory:
    // the layout's variables depend on nothing but these bytes and bufLen.
    bool sameVariables(ByteView memoryView, const Header& header) const
    {
        if (!haveVariables || header.varHeaderOffset != varHeaderOffset ||
            header.bufLen != varBufLen)
            return false;
        const ByteView bytes = varHeaders(memoryView, header);
        return bytes.size == varHeaderBytes.size() &&
               (bytes.size == 0 || std::memcmp(bytes.data, varHeaderBytes.data(), bytes.size) == 0);
    }

    void takeVariables(Layout&& fresh, ByteView memoryView)
    {
        layout = std::move(fresh);
        const ByteView bytes = varHeaders(memoryView, layout.header);
        varHeaderBytes.assign(bytes.data, bytes.data + bytes.size);
        varHeaderOffset = layout.header.varHeaderOffset;
        varBufLen = layout.header.bufLen;
        haveVariables = true;
        ++variablesVersion;
        indexByName.clear();
        for (std::size_t i = 0; i < layout.vars.size(); ++i)
            indexByName.emplace(std::string_view(layout.vars[i].name), static_cast<int>(i));
    }
};

SimulatorLink::SimulatorLink(std::string runtimeDir)
    : state(std::make_unique<State>(std::move(runtimeDir)))
{
}

SimulatorLink::~SimulatorLink() = default;

bool SimulatorLink::open()
{
    return state->memory.open();
}

void SimulatorLink::close()
{
    state->memory.close();
    state->forgetMemory();
    state->haveSample = false;
}

bool SimulatorLink::waitForSample(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        if (state->memory.refresh())
            state->forgetMemory();
        if (takeNewSample())
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        state->memory.waitForDataReady(deadline - now);
    }
}

bool SimulatorLink::takeNewSample()
{
    State& s = *state;
    const ByteView memory = s.memory.view();
    const std::optional<Header> header = s.checkedHeader(memory);
    if (!header)
        return false;
    s.layoutFits = true;
    s.statusConnected = header->connected();
    if (!s.statusConnected) {
        s.haveLastTick = false;
        return false;
    }

    // A lower tick than the last one means the simulator restarted: only an
    // equal one is old.
    auto isNew = [&s](std::int32_t tick) { return !s.haveLastTick || tick != s.lastTick; };
    int newest = 0;
    if (!isNew(newestTick(memory, *header, newest)))
        return false;

    // The variables are read only once a new tick is there, and only when
    // their headers changed; the buffers are found by that same reading of
    // the header.
    std::optional<Layout> fresh;
    if (!s.sameVariables(memory, *header)) {
        fresh = readLayout(memory);
        if (!fresh) {
            s.forgetMemory();
            return false;
        }
    }
    const Header& current = fresh ? fresh->header : *header;
    std::vector<std::uint8_t>& copy = s.spare;
    copy.resize(static_cast<std::size_t>(current.bufLen));
    for (int attempt = 0; attempt <= kTornRetries; ++attempt) {
        const std::int32_t tick = newestTick(memory, current, newest);
        if (!isNew(tick))
            return false;
        orderReads();
        std::memcpy(copy.data(), memory.data + current.buffers[newest].offset, copy.size());
        orderReads();
        sampleCopied();
        if (loadShared(memory.data + bufferTickOffset(newest)) != tick)
            continue; // the simulator rewrote the buffer while we copied it

        if (fresh)
            s.takeVariables(std::move(*fresh), memory);
        else
            s.layout.header = *header;
        s.sample.swap(copy);
        s.haveSample = true;
        s.sampleTime = currentTime();
        s.lastTick = tick;
        s.haveLastTick = true;
        s.memory.sampleSeen(tick);
        return true;
    }
    return false;
}

bool SimulatorLink::isConnected() const
{
    const State& s = *state;
    return s.layoutFits && s.statusConnected && s.haveSample &&
           currentTime() - s.sampleTime <= kSampleFreshness;
}

int SimulatorLink::variableIndex(const char* name) const
{
    if (name == nullptr || !state->haveSample)
        return -1;
    const auto found = state->indexByName.find(name);
    return found == state->indexByName.end() ? -1 : found->second;
}

int SimulatorLink::readInt(int index, int entry) const
{
    return isConnected() ? sampleInt(state->layout, state->sampleView(), index, entry) : 0;
}

float SimulatorLink::readFloat(int index, int entry) const
{
    return isConnected() ? sampleFloat(state->layout, state->sampleView(), index, entry) : 0.0f;
}

double SimulatorLink::readDouble(int index, int entry) const
{
    return isConnected() ? sampleDouble(state->layout, state->sampleView(), index, entry) : 0.0;
}

bool SimulatorLink::readBool(int index, int entry) const
{
    return isConnected() && sampleBool(state->layout, state->sampleView(), index, entry);
}

const Layout& SimulatorLink::sampleLayout() const
{
    static const Layout none;
    return state->haveSample ? state->layout : none;
}

ByteView SimulatorLink::sampleBytes() const
{
    return state->haveSample ? state->sampleView() : ByteView{};
}

std::uint64_t SimulatorLink::variablesVersion() const
{
    return state->variablesVersion;
}

std::int32_t SimulatorLink::sampleTick() const
{
    return state->haveSample ? state->lastTick : 0;
}

std::optional<SimulatorLink::SessionText> SimulatorLink::sessionText()
{
    if (!isConnected())
        return std::nullopt;
    if (state->memory.refresh()) {
        state->forgetMemory();
        return std::nullopt;
    }
    if (!loadSessionText())
        return std::nullopt;
    return SessionText{state->sessionText, state->textUpdate};
}

int SimulatorLink::sessionValue(const char* path, char* buffer, int size)
{
    if (buffer != nullptr && size >= 0)
        buffer[0] = '\0';
    if (path == nullptr || buffer == nullptr || size < 0 || !isConnected())
        return 0;
    if (state->memory.refresh()) {
        state->forgetMemory();
        return 0;
    }
    if (!loadSessionText())
        return 0;
    return copySessionValue(state->sessionText, path, buffer, size);
}

bool SimulatorLink::loadSessionText()
{
    State& s = *state;
    const ByteView memory = s.memory.view();
    const std::optional<Header> header = s.checkedHeader(memory);
    if (!header)
        return false;
    const std::uint8_t* updateAt = memory.data + kSessionInfoUpdateOffset;
    for (int attempt = 0; attempt <= kTornRetries; ++attempt) {
        const std::int32_t update = loadShared(updateAt);
        if (s.haveSessionText && s.textGeneration == s.memory.generation() &&
            s.textUpdate == update && s.textOffset == header->sessionInfoOffset &&
            s.textLen == header->sessionInfoLen)
            return true;
        orderReads();
        const std::string_view text = sessionInfoText(memory, *header);
        s.sessionText.assign(text.data(), text.size());
        orderReads();
        if (loadShared(updateAt) != update)
            continue; // the simulator rewrote the text while we copied it
        s.haveSessionText = true;
        s.textGeneration = s.memory.generation();
        s.textUpdate = update;
        s.textOffset = header->sessionInfoOffset;
        s.textLen = header->sessionInfoLen;
        return true;
    }
    s.haveSessionText = false;
    return false;
}

void SimulatorLink::broadcast(int kind, int arg1, int arg2)
{
    if (const std::optional<BroadcastParams> params = packBroadcast(kind, arg1, arg2))
        platform::broadcastRegisteredMessage(telemetry::BroadcastMessageName, params->wParam,
                                             params->lParam);
}
