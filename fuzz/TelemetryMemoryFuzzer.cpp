// The telemetry memory reader on mutated memory images and recordings.
//
// The input is a memory block in the simulator's layout (or a disk recording
// in the same layout). It goes through the layout reader, the session-info
// text, the typed reads of variables found, the disk recording reader and
// the writer; and, on Linux, through SimulatorLink itself, reading the block
// from the memory file in a private runtime directory.
//
// Checked besides crashes, as properties rather than a second decoder:
// whatever the reader accepts lies inside the block; reading twice gives the
// same; a read depends only on its entry's own bytes (scribbling over the
// rest of the sample changes nothing); storing a value read and reading it
// again gives it back; reads outside a variable give 0; a variable turned to
// an unknown type drops out alone; a recording rebuilt
// by the writer from what was read reads the same; the link connects exactly
// when the layout fits and the status says so, and then reads what the
// layout reader reads.

#include "fuzz/FuzzCheck.h"
#include "simlink/SessionInfoPath.h"
#include "telemetry/ByteOrder.h"
#include "telemetry/LayoutReader.h"
#include "telemetry/LayoutWriter.h"
#include "telemetry/SampleValues.h"
#include <vector>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#ifndef _WIN32
#include "simlink/SimulatorLink.h"
#include "telemetry/SdkNames.h"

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

struct Reads
{
    int integer = 0;
    double number = 0.0;
    float real = 0.0f;
    bool truth = false;
    std::uint32_t bits = 0;

    bool operator==(const Reads& o) const
    {
        return integer == o.integer && sameNumber(number, o.number) && sameNumber(real, o.real) &&
               truth == o.truth && bits == o.bits;
    }
};

Reads readAll(const Layout& layout, ByteView sample, int index, int entry)
{
    return {sampleInt(layout, sample, index, entry), sampleDouble(layout, sample, index, entry),
            sampleFloat(layout, sample, index, entry), sampleBool(layout, sample, index, entry),
            sampleBits(layout, sample, index, entry)};
}

// Scratch copies of one sample, made once per sample: every byte inverted,
// and all zero. An entry's check puts its own bytes in and takes them out.
struct Scratch
{
    explicit Scratch(ByteView sample)
        : inverted(sample.data, sample.data + sample.size), zero(sample.size)
    {
        for (std::uint8_t& b : inverted)
            b = static_cast<std::uint8_t>(~b);
    }
    std::vector<std::uint8_t> inverted;
    std::vector<std::uint8_t> zero;
};

void checkEntry(const Layout& layout, ByteView sample, int index, int entry, Scratch& scratch)
{
    const VarInfo& var = layout.vars[static_cast<std::size_t>(index)];
    const std::size_t size = var.entrySize();
    const std::size_t at = static_cast<std::size_t>(var.offset) + size * std::size_t(entry);
    FUZZ_CHECK(at + size <= sample.size);
    const Reads first = readAll(layout, sample, index, entry);
    FUZZ_CHECK(readAll(layout, sample, index, entry) == first);

    // The same entry bytes in a sample whose every other byte differs.
    std::uint8_t* own = scratch.inverted.data() + at;
    std::memcpy(own, sample.data + at, size);
    const ByteView other{scratch.inverted.data(), scratch.inverted.size()};
    FUZZ_CHECK(readAll(layout, other, index, entry) == first);
    for (std::size_t i = 0; i < size; ++i)
        own[i] = static_cast<std::uint8_t>(~own[i]);

    // The writer stores what the reader read so that it reads back the same
    // (bools are stored as 0 or 1, so only their truth survives).
    const ByteView again{scratch.zero.data(), scratch.zero.size()};
    storeValue(scratch.zero.data(), scratch.zero.size(), var, entry, first.number);
    if (var.type == VarType::Bool)
        FUZZ_CHECK(sampleBool(layout, again, index, entry) == first.truth);
    else if (!std::isnan(first.number))
        FUZZ_CHECK(readAll(layout, again, index, entry) == first);
    if (var.type == VarType::Int || var.type == VarType::BitField) {
        storeBits(scratch.zero.data(), scratch.zero.size(), var, entry, first.bits);
        FUZZ_CHECK(readAll(layout, again, index, entry) == first);
    }
    std::memset(scratch.zero.data() + at, 0, size);
}

void checkReadsAreZero(const Layout& layout, ByteView sample, int index, int entry)
{
    FUZZ_CHECK(sampleInt(layout, sample, index, entry) == 0);
    FUZZ_CHECK(sampleDouble(layout, sample, index, entry) == 0.0);
    FUZZ_CHECK(sampleFloat(layout, sample, index, entry) == 0.0f);
    FUZZ_CHECK(!sampleBool(layout, sample, index, entry));
    FUZZ_CHECK(sampleBits(layout, sample, index, entry) == 0);
}

// Every variable (up to the cap) at its first, middle and last entry, and the
// reads just outside it.
void checkSample(const Layout& layout, ByteView sample)
{
    FUZZ_CHECK(sample.size == static_cast<std::size_t>(layout.header.bufLen));
    Scratch scratch(sample);
    const int count = static_cast<int>(layout.vars.size());
    for (int i = 0; i < count && i < kMaxVars; ++i) {
        const VarInfo& var = layout.vars[static_cast<std::size_t>(i)];
        FUZZ_CHECK(var.entrySize() > 0 && var.count >= 0 && var.offset >= 0);
        FUZZ_CHECK(std::int64_t(var.offset) +
                       std::int64_t(var.count) * std::int64_t(var.entrySize()) <=
                   layout.header.bufLen);
        FUZZ_CHECK(std::strlen(var.name) <= kVarNameSize);
        FUZZ_CHECK(var.desc.size() <= kVarDescSize && var.unit.size() <= kVarUnitSize);
        const std::string text = sampleText(layout, sample, i);
        FUZZ_CHECK(text.size() <= (var.type == VarType::Char ? std::size_t(var.count) : 0u));
        FUZZ_CHECK(text.find('\0') == std::string::npos);
        if (var.count > 0) {
            checkEntry(layout, sample, i, 0, scratch);
            checkEntry(layout, sample, i, var.count / 2, scratch);
            checkEntry(layout, sample, i, var.count - 1, scratch);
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

ByteView bufferOf(ByteView memory, const Header& header, int i)
{
    return {memory.data + header.buffers[i].offset, static_cast<std::size_t>(header.bufLen)};
}

bool sameVariables(const Layout& a, const Layout& b)
{
    if (a.vars.size() != b.vars.size())
        return false;
    for (std::size_t i = 0; i < a.vars.size(); ++i) {
        const VarInfo& x = a.vars[i];
        const VarInfo& y = b.vars[i];
        if (x.type != y.type || x.offset != y.offset || x.count != y.count ||
            x.countAsTime != y.countAsTime || std::strcmp(x.name, y.name) != 0 ||
            x.desc != y.desc || x.unit != y.unit)
            return false;
    }
    return true;
}

// The first variable header turned to a type no reader knows drops that one
// variable and leaves the others as they were. Only where that header lies
// clear of the header fields, which the type's four bytes would change too.
void checkUnknownTypeDropsOne(ByteView memory, const Layout& layout)
{
    const Header& h = layout.header;
    if (layout.vars.empty() || std::size_t(h.varHeaderOffset) < kHeaderSize ||
        varTypeSize(loadInt32(memory.data + h.varHeaderOffset + kVarTypeOffset)) == 0)
        return;
    std::vector<std::uint8_t> copy(memory.data, memory.data + memory.size);
    storeInt32(copy.data() + h.varHeaderOffset + kVarTypeOffset, 77);
    const std::optional<Layout> fewer = readLayout({copy.data(), copy.size()});
    Layout rest = layout;
    rest.vars.erase(rest.vars.begin());
    FUZZ_CHECK(fewer && sameVariables(*fewer, rest));
}

// The writer's recording of what was read, its newest buffer as the one
// record, reads back as the same variables, text and record.
void checkRebuilt(ByteView memory, const Layout& layout, std::string_view text)
{
    const ByteView newest = bufferOf(memory, layout.header, layout.header.newestBuffer());
    const std::vector<std::uint8_t> record(newest.data, newest.data + newest.size);
    const std::vector<std::uint8_t> file = buildDiskRecording(layout, {}, text, record);
    const ByteView rebuilt{file.data(), file.size()};
    const std::optional<DiskRecording> recording = readDiskRecording(rebuilt);
    FUZZ_CHECK(recording && sameVariables(recording->layout, layout));
    FUZZ_CHECK(recording->availableRecords == 1);
    FUZZ_CHECK(sessionInfoText(rebuilt, recording->layout.header) == text);
    const ByteView copy = recording->record(rebuilt, 0);
    FUZZ_CHECK(copy.size == newest.size && std::memcmp(copy.data, newest.data, copy.size) == 0);
}

void checkLayout(ByteView memory, const std::optional<Layout>& layout)
{
    // A header alone may fit while its variables do not, never the reverse.
    if (!layout)
        return;
    FUZZ_CHECK(readHeader(memory).has_value());
    const Header& h = layout->header;
    FUZZ_CHECK(h.ver >= 1 && h.numBuf >= 1 && h.numBuf <= kMaxBuffers && h.bufLen >= 1);
    // Variables of unknown types are left out, nothing is added.
    FUZZ_CHECK(h.numVars >= 0 && layout->vars.size() <= static_cast<std::size_t>(h.numVars));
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
    checkSample(*layout, bufferOf(memory, h, h.newestBuffer()));

    checkUnknownTypeDropsOne(memory, *layout);

    // Reading twice finds the same.
    const std::optional<Layout> again = readLayout(memory);
    FUZZ_CHECK(again && sameVariables(*again, *layout));
    FUZZ_CHECK(sessionInfoText(memory, again->header) == text);
    checkRebuilt(memory, *layout, text);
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
    return runtimeDir + "/" + telemetry::MemoryFileName;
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
    const ByteView sample = bufferOf(memory, h, h.newestBuffer());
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
