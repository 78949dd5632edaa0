#pragma once

// Helpers shared by the vantor-sim tests: fixture paths, a private temporary
// folder per test, and an independent little reader of the memory block
// that does not use the program's own layout code.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace simtest {

inline std::string fixturePath(const std::string& name)
{
    const char* dir = std::getenv("VANTOR_FIXTURES");
    std::string base = dir && *dir ? dir : VANTOR_FIXTURES_FALLBACK;
    return base + "/" + name;
}

inline std::vector<std::uint8_t> readBytes(const std::string& path)
{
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
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return dir.u8string(); }
    std::string file(const std::string& name) const { return (dir / name).u8string(); }

private:
    std::filesystem::path dir;
};

// Reads the block with the offsets written down from the interface's
// description: header fields, variable headers, buffers, session text.
struct BlockView
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    std::int32_t i32(std::size_t offset) const
    {
        std::int32_t v = 0;
        if (offset + 4 <= size)
            std::memcpy(&v, data + offset, 4); // the tests run on little-endian machines
        return v;
    }
    std::int32_t ver() const { return i32(0); }
    std::int32_t status() const { return i32(4); }
    std::int32_t tickRate() const { return i32(8); }
    std::int32_t sessionInfoUpdate() const { return i32(12); }
    std::int32_t sessionInfoLen() const { return i32(16); }
    std::int32_t sessionInfoOffset() const { return i32(20); }
    std::int32_t numVars() const { return i32(24); }
    std::int32_t varHeaderOffset() const { return i32(28); }
    std::int32_t numBuf() const { return i32(32); }
    std::int32_t bufLen() const { return i32(36); }
    std::int32_t tickCount(int i) const { return i32(48 + 16 * std::size_t(i)); }
    std::int32_t bufOffset(int i) const { return i32(52 + 16 * std::size_t(i)); }

    int newestBuffer() const
    {
        int best = 0;
        for (int i = 1; i < numBuf(); ++i) {
            if (tickCount(i) > tickCount(best))
                best = i;
        }
        return best;
    }

    std::string sessionText() const
    {
        const char* p = reinterpret_cast<const char*>(data) + sessionInfoOffset();
        return std::string(p, strnlen(p, std::size_t(sessionInfoLen())));
    }

    struct Var
    {
        std::int32_t type = -1;
        std::int32_t offset = 0;
        std::int32_t count = 0;
    };

    Var var(const std::string& name) const
    {
        for (int i = 0; i < numVars(); ++i) {
            const std::size_t h = std::size_t(varHeaderOffset()) + 144 * std::size_t(i);
            const char* n = reinterpret_cast<const char*>(data) + h + 16;
            if (std::string(n, strnlen(n, 32)) == name)
                return Var{i32(h), i32(h + 4), i32(h + 8)};
        }
        return Var{};
    }

    // The first entry of a variable in the newest buffer, as a double.
    double value(const std::string& name) const
    {
        const Var v = var(name);
        const std::uint8_t* p = data + bufOffset(newestBuffer()) + v.offset;
        switch (v.type) {
        case 0:
            return double(std::int8_t(*p));
        case 1:
            return *p ? 1.0 : 0.0;
        case 2: {
            std::int32_t x;
            std::memcpy(&x, p, 4);
            return double(x);
        }
        case 3: {
            std::uint32_t x;
            std::memcpy(&x, p, 4);
            return double(x);
        }
        case 4: {
            float x;
            std::memcpy(&x, p, 4);
            return double(x);
        }
        case 5: {
            double x;
            std::memcpy(&x, p, 8);
            return x;
        }
        default:
            return -12345.0;
        }
    }
};

} // namespace simtest
