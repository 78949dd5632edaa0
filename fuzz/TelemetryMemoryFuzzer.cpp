// The telemetry memory reader on mutated memory images and recordings.
//
// The input is a memory block in the simulator's layout (or a disk recording
// in the same layout). It goes through the layout reader, the session-info
// text, the typed reads of every entry of every variable found, and the disk
// recording reader; and, on Linux, through SimulatorLink itself, reading the
// block from the memory file in a private runtime directory.
//
// Checked besides crashes: each typed read gives what the entry's bytes say
// under the documented conversions; reads outside a variable give 0; whatever
// the reader accepts lies inside the block; the link reports connected
// exactly when the layout fits and the status says so, and then reads the
// newest buffer and the session text as the layout reader does.

#include "fuzz/FuzzCheck.h"
#include "telemetry/SampleValues.h"
#include "simlink/SessionInfoPath.h"
#include "telemetry/LayoutReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#ifndef _WIN32
#include "simlink/SimulatorLink.h"

#include <fcntl.h>
#include <unistd.h>
#endif

using namespace simlink;

namespace {

// Variables looked at per input: enough for the recordings' few hundred.
constexpr int kMaxVars = 2000;
// Variables whose index the link is asked for (a name lookup is a linear scan).
constexpr int kMaxLookups = 64;

const char* const kProgramPaths[] = {
    "WeekendInfo:TrackName:",
    "SessionInfo:Sessions:SessionNum:{0}SessionType:",
    "SessionInfo:Sessions:SessionNum:{1}SessionLaps:",
    "SessionInfo:Sessions:SessionNum:{0}SessionTime:",
    "DriverInfo:DriverCarFuelMaxLtr:",
};

bool inside(const void* begin, std::size_t length, ByteView span)
{
    const auto* p = static_cast<const std::uint8_t*>(begin);
    return p >= span.data && length <= span.size &&
           static_cast<std::size_t>(p - span.data) <= span.size - length;
}

bool sameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

int truncatedToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// One entry decoded straight from its little-endian bytes.
struct Expected
{
    double number = 0.0; // what readDouble gives
    int integer = 0;     // what readInt gives
    bool truth = false;  // what readBool gives
};

std::uint32_t word(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// p points at the entry's own bytes, and no further.
Expected decode(VarType type, const std::uint8_t* p)
{
    Expected e;
    switch (type) {
    case VarType::Char:
    case VarType::Bool:
        e.integer = static_cast<std::int8_t>(p[0]);
        e.number = e.integer;
        e.truth = e.integer != 0;
        break;
    case VarType::Int:
        e.integer = static_cast<std::int32_t>(word(p));
        e.number = e.integer;
        e.truth = e.integer != 0;
        break;
    case VarType::BitField:
        e.integer = static_cast<std::int32_t>(word(p));
        e.number = static_cast<double>(word(p));
        e.truth = word(p) != 0;
        break;
    case VarType::Float: {
        const std::uint32_t bits = word(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        e.number = f;
        e.integer = truncatedToInt(f);
        e.truth = f >= 1.0f;
        break;
    }
    case VarType::Double: {
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | p[i];
        std::memcpy(&e.number, &bits, sizeof e.number);
        e.integer = truncatedToInt(e.number);
        e.truth = e.number >= 1.0;
        break;
    }
    }
    return e;
}

float asFloat(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

void checkEntry(const Layout& layout, ByteView sample, int index, int entry)
{
    const VarInfo& var = layout.vars[static_cast<std::size_t>(index)];
    const std::size_t at = static_cast<std::size_t>(var.offset) + var.entrySize() * entry;
    FUZZ_CHECK(at + var.entrySize() <= sample.size);
    const Expected e = decode(var.type, sample.data + at);
    FUZZ_CHECK(sampleInt(layout, sample, index, entry) == e.integer);
    FUZZ_CHECK(sameNumber(sampleDouble(layout, sample, index, entry), e.number));
    FUZZ_CHECK(sameNumber(sampleFloat(layout, sample, index, entry), asFloat(e.number)));
    FUZZ_CHECK(sampleBool(layout, sample, index, entry) == e.truth);
}

void checkReadsAreZero(const Layout& layout, ByteView sample, int index, int entry)
{
    FUZZ_CHECK(sampleInt(layout, sample, index, entry) == 0);
    FUZZ_CHECK(sampleDouble(layout, sample, index, entry) == 0.0);
    FUZZ_CHECK(sampleFloat(layout, sample, index, entry) == 0.0f);
    FUZZ_CHECK(!sampleBool(layout, sample, index, entry));
}

// Every variable (up to the cap) at its first, middle and last entry, and the
// reads just outside it.
void checkSample(const Layout& layout, ByteView sample)
{
    FUZZ_CHECK(sample.size == static_cast<std::size_t>(layout.header.bufLen));
    const int count = static_cast<int>(layout.vars.size());
    for (int i = 0; i < count && i < kMaxVars; ++i) {
        const VarInfo& var = layout.vars[static_cast<std::size_t>(i)];
        FUZZ_CHECK(var.entrySize() > 0 && var.count >= 0 && var.offset >= 0);
        FUZZ_CHECK(std::int64_t(var.offset) +
                       std::int64_t(var.count) * std::int64_t(var.entrySize()) <=
                   layout.header.bufLen);
        FUZZ_CHECK(std::strlen(var.name) <= kVarNameSize);
        if (var.count > 0) {
            checkEntry(layout, sample, i, 0);
            checkEntry(layout, sample, i, var.count / 2);
            checkEntry(layout, sample, i, var.count - 1);
        }
        checkReadsAreZero(layout, sample, i, var.count);
        checkReadsAreZero(layout, sample, i, -1);
        // Too short a sample for the variable reads 0 instead of beyond it.
        if (var.count > 0) {
            const ByteView shorter{sample.data, static_cast<std::size_t>(var.offset)};
            checkReadsAreZero(layout, shorter, i, 0);
        }
    }
    checkReadsAreZero(layout, sample, -1, 0);
    checkReadsAreZero(layout, sample, count, 0);
}

// The buffer a reader must take: the highest tick among the buffers in use,
// the first of equal ones.
int newestBuffer(const Header& header)
{
    int newest = 0;
    for (int i = 1; i < header.numBuf; ++i) {
        if (header.buffers[i].tickCount > header.buffers[newest].tickCount)
            newest = i;
    }
    return newest;
}

ByteView bufferOf(ByteView memory, const Header& header, int i)
{
    return {memory.data + header.buffers[i].offset, static_cast<std::size_t>(header.bufLen)};
}

void checkLayout(ByteView memory, const std::optional<Layout>& layout)
{
    // A header alone may fit while its variables do not, never the reverse.
    if (!layout)
        return;
    FUZZ_CHECK(readHeader(memory).has_value());
    const Header& h = layout->header;
    FUZZ_CHECK(h.ver >= 1 && h.numBuf >= 1 && h.numBuf <= kMaxBuffers && h.bufLen >= 1);
    FUZZ_CHECK(h.numVars >= 0 && layout->vars.size() == static_cast<std::size_t>(h.numVars));
    FUZZ_CHECK(
        inside(memory.data + h.varHeaderOffset, std::size_t(h.numVars) * kVarHeaderSize, memory));

    const std::string_view text = sessionInfoText(memory, h);
    FUZZ_CHECK(inside(text.data(), text.size(), memory));
    FUZZ_CHECK(text.size() <= static_cast<std::size_t>(h.sessionInfoLen));
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);

    for (int i = 0; i < h.numBuf; ++i) {
        const ByteView buffer = bufferOf(memory, h, i);
        FUZZ_CHECK(inside(buffer.data, buffer.size, memory));
    }
    checkSample(*layout, bufferOf(memory, h, newestBuffer(h)));
}

void checkRecording(ByteView file)
{
    const std::optional<DiskRecording> recording = readDiskRecording(file);
    if (!recording)
        return;
    const Header& h = recording->layout.header;
    FUZZ_CHECK(recording->disk.recordCount >= 0);
    FUZZ_CHECK(recording->availableRecords >= 0 &&
               recording->availableRecords <= recording->disk.recordCount);
    // Every record offered is inside the file; one more would not be.
    const std::int64_t end = std::int64_t(h.buffers[0].offset) +
                             (recording->availableRecords + 1) * std::int64_t(h.bufLen);
    if (recording->availableRecords < recording->disk.recordCount)
        FUZZ_CHECK(end > static_cast<std::int64_t>(file.size));
    FUZZ_CHECK(recording->record(file, -1).data == nullptr);
    FUZZ_CHECK(recording->record(file, recording->availableRecords).data == nullptr);
    const std::int64_t samples[] = {0, recording->availableRecords - 1};
    for (std::int64_t i : samples) {
        if (i < 0 || i >= recording->availableRecords)
            continue;
        const ByteView record = recording->record(file, i);
        FUZZ_CHECK(record.data != nullptr && inside(record.data, record.size, file));
        checkSample(recording->layout, record);
    }
}

#ifndef _WIN32
std::string runtimeDir;

std::string memoryFilePath()
{
    return runtimeDir + "/IRSDKMemMapFileName";
}

void removeRuntimeDir()
{
    ::unlink(memoryFilePath().c_str());
    ::rmdir(runtimeDir.c_str());
}

void publish(ByteView memory)
{
    const int fd = ::open(memoryFilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    std::size_t written = 0;
    while (written < memory.size) {
        const ssize_t n = ::write(fd, memory.data + written, memory.size - written);
        FUZZ_CHECK(n > 0);
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The link on the same bytes, published as the memory file.
void checkLink(ByteView memory, const std::optional<Layout>& layout)
{
    publish(memory);
    // Removed after each input, so that a run ended by a finding leaves
    // little behind (the folder itself goes at a normal exit).
    struct Unpublish
    {
        ~Unpublish() { ::unlink(memoryFilePath().c_str()); }
    } unpublish;
    SimulatorLink link(runtimeDir);
    FUZZ_CHECK(link.open() == (memory.size > 0));

    const bool connected = layout && layout->header.connected();
    FUZZ_CHECK(link.waitForSample(0) == connected);
    FUZZ_CHECK(link.isConnected() == connected);

    char buffer[2048 + 1];
    for (const char* path : kProgramPaths) {
        std::memset(buffer, 0x55, sizeof buffer);
        const int result = link.sessionValue(path, buffer, 2048);
        if (!connected) {
            FUZZ_CHECK(result == 0 && buffer[0] == '\0');
            continue;
        }
        char expected[2048 + 1];
        const std::string_view text = sessionInfoText(memory, layout->header);
        FUZZ_CHECK(result == copySessionValue(text, path, expected, 2048));
        FUZZ_CHECK(result == 1 ? std::strcmp(buffer, expected) == 0 : buffer[0] == '\0');
    }
    if (!connected) {
        FUZZ_CHECK(link.readInt(0, 0) == 0 && link.readDouble(0, 0) == 0.0 && !link.readBool(0, 0));
        return;
    }

    const Header& h = layout->header;
    const ByteView sample = bufferOf(memory, h, newestBuffer(h));
    const int count = static_cast<int>(layout->vars.size());
    for (int i = 0; i < count && i < kMaxVars; ++i) {
        // A name finds its first variable.
        if (i < kMaxLookups) {
            const char* name = layout->vars[static_cast<std::size_t>(i)].name;
            const int found = link.variableIndex(name);
            FUZZ_CHECK(found >= 0 && found <= i);
            FUZZ_CHECK(std::strcmp(layout->vars[static_cast<std::size_t>(found)].name, name) == 0);
        }
        FUZZ_CHECK(link.readInt(i, 0) == sampleInt(*layout, sample, i, 0));
        FUZZ_CHECK(sameNumber(link.readDouble(i, 0), sampleDouble(*layout, sample, i, 0)));
        FUZZ_CHECK(sameNumber(link.readFloat(i, 0), sampleFloat(*layout, sample, i, 0)));
        FUZZ_CHECK(link.readBool(i, 0) == sampleBool(*layout, sample, i, 0));
    }
    FUZZ_CHECK(link.readInt(-1, 0) == 0 && link.readInt(count, 0) == 0);
}
#endif

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
#ifndef _WIN32
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantor-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    runtimeDir = pattern;
    std::atexit(removeRuntimeDir);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteView memory{data, size};
    const std::optional<Layout> layout = readLayout(memory);
    checkLayout(memory, layout);
    checkRecording(memory);
#ifndef _WIN32
    checkLink(memory, layout);
#endif
    return 0;
}
