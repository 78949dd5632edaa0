/*
 * Gives tests whole-file reads and writes, a temporary folder that lives as long as an object, and
 * named access to the fields of a telemetry block in memory. Paths are passed around as UTF-8
 * strings. BlockView borrows a pointer and a size, so the block must outlive it. Its header
 * getters load one integer at a fixed offset, while the lookups by name parse the layout again on
 * each call and so follow a block that changes in between.
 */
#pragma once

// Helpers shared by the vantor-sim tests: fixture paths, a private temporary
// folder per test, and a view of a published memory block.

#include "telemetry/ByteOrder.h"
#include "telemetry/LayoutReader.h"
#include "telemetry/SampleValues.h"

#include "tests/support/Fixtures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace simtest {

inline std::string fixturePath(const std::string& name)
{
    return testsupport::fixturePath(name);
}

inline std::vector<std::uint8_t> readBytes(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // vector, the same as an empty file.
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

inline std::string readText(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // An existing file is replaced, not appended to. The folder must already exist, since a stream
    // creates none.
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A folder of its own for one test, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::random_device rd;
        const auto base = std::filesystem::temp_directory_path();
        // create_directory returns true only if it made the folder, so a name already taken leads
        // to another random number. If no attempt succeeds, dir stays empty and the destructor
        // removes nothing.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto candidate = base / ("vantor-sim-test-" + std::to_string(rd()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                dir = candidate;
                break;
            }
        }
    }
    ~TempDir()
    {
        // With an error code, remove_all reports a file system error instead of throwing, which
        // would end the program inside a destructor.
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return dir.u8string(); }
    std::string file(const std::string& name) const { return (dir / name).u8string(); }

private:
    std::filesystem::path dir;
};

// Reads a published block with the layout library: raw header fields, and
// the variables and values as the reader finds them.
struct BlockView
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    std::int32_t i32(std::size_t offset) const
    {
        // A field that does not fit reads as 0: with a size of 100, offset 96 is the last one
        // loaded. An empty view never touches its null pointer.
        return offset + 4 <= size ? telemetry::loadInt32(data + offset) : 0;
    }
    std::int32_t ver() const { return i32(telemetry::kVerOffset); }
    std::int32_t status() const { return i32(telemetry::kStatusOffset); }
    std::int32_t tickRate() const { return i32(telemetry::kTickRateOffset); }
    std::int32_t sessionInfoUpdate() const { return i32(telemetry::kSessionInfoUpdateOffset); }
    std::int32_t sessionInfoLen() const { return i32(telemetry::kSessionInfoLenOffset); }
    std::int32_t sessionInfoOffset() const { return i32(telemetry::kSessionInfoOffsetOffset); }
    std::int32_t numVars() const { return i32(telemetry::kNumVarsOffset); }
    std::int32_t varHeaderOffset() const { return i32(telemetry::kVarHeaderOffsetOffset); }
    std::int32_t numBuf() const { return i32(telemetry::kNumBufOffset); }
    std::int32_t bufLen() const { return i32(telemetry::kBufLenOffset); }
    std::int32_t tickCount(int i) const { return i32(telemetry::bufferTickOffset(i)); }
    std::int32_t bufOffset(int i) const { return i32(telemetry::bufferOffsetOffset(i)); }

    std::optional<telemetry::Layout> layout() const { return telemetry::readLayout({data, size}); }

    int newestBuffer() const
    {
        // An unreadable layout also gives 0, so check layout() where the difference matters.
        const std::optional<telemetry::Layout> l = layout();
        return l ? l->header.newestBuffer() : 0;
    }

    std::string sessionText() const
    {
        const std::optional<telemetry::Header> h = telemetry::readHeader({data, size});
        return h ? std::string(telemetry::sessionInfoText({data, size}, *h)) : std::string();
    }

    struct Var
    {
        // These defaults are what var() returns for an unreadable block or an unknown name.
        std::int32_t type = -1;
        std::int32_t offset = 0;
        std::int32_t count = 0;
    };

    Var var(const std::string& name) const
    {
        const std::optional<telemetry::Layout> l = layout();
        // v points into l, so its fields are copied into the result while l is still alive.
        const telemetry::VarInfo* v = l ? l->find(name) : nullptr;
        return v ? Var{std::int32_t(v->type), v->offset, v->count} : Var{};
    }

    // The first entry of a variable in the newest buffer, as a double;
    // -12345 for a variable that is not there.
    double value(const std::string& name) const
    {
        const std::optional<telemetry::Layout> l = layout();
        if (!l || l->indexOf(name) < 0)
            return -12345.0;
        // Variable offsets count from the start of a buffer, not of the block, so the view passed
        // on begins at the newest buffer and is bufLen long.
        const int newest = l->header.newestBuffer();
        const telemetry::ByteView sample{data + l->header.buffers[newest].offset,
                                         std::size_t(l->header.bufLen)};
        return telemetry::sampleDouble(*l, sample, l->indexOf(name), 0);
    }
};

} // namespace simtest
