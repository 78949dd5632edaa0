#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The simulator's published memory layout, as far as the stand-in writes and
// reads it. All integers are little-endian; offsets are from the start of
// the block (or of the file, for disk recordings).
namespace vsim::sdk {

constexpr int HeaderSize = 112;
constexpr int DiskHeaderSize = 32;
constexpr int VarHeaderSize = 144;
constexpr int MaxBuffers = 4;
constexpr int BufferCount = 3;
constexpr int LayoutVersion = 2;
constexpr std::int32_t StatusConnected = 1;

constexpr int NameLength = 32;
constexpr int DescLength = 64;
constexpr int UnitLength = 32;

// Field offsets inside the 112-byte header.
namespace header {
constexpr int Ver = 0;
constexpr int Status = 4;
constexpr int TickRate = 8;
constexpr int SessionInfoUpdate = 12;
constexpr int SessionInfoLen = 16;
constexpr int SessionInfoOffset = 20;
constexpr int NumVars = 24;
constexpr int VarHeaderOffset = 28;
constexpr int NumBuf = 32;
constexpr int BufLen = 36;
constexpr int VarBuf = 48;
constexpr int VarBufStride = 16;
constexpr int VarBufTickCount = 0;
constexpr int VarBufOffset = 4;
} // namespace header

// The disk sub-header that follows the header in a recording.
namespace disk {
constexpr int StartDate = 112; // 64-bit seconds since 1970
constexpr int StartTime = 120; // double
constexpr int EndTime = 128;   // double
constexpr int LapCount = 136;
constexpr int RecordCount = 140;
} // namespace disk

// Field offsets inside one 144-byte variable header.
namespace varheader {
constexpr int Type = 0;
constexpr int Offset = 4;
constexpr int Count = 8;
constexpr int CountAsTime = 12;
constexpr int Name = 16;
constexpr int Desc = 48;
constexpr int Unit = 112;
} // namespace varheader

enum VarType : std::int32_t
{
    TypeChar = 0,
    TypeBool = 1,
    TypeInt = 2,
    TypeBitField = 3,
    TypeFloat = 4,
    TypeDouble = 5,
};

// Bytes per entry of a variable type, 0 for a type this layout does not know.
constexpr int typeSize(std::int32_t type)
{
    switch (type) {
    case TypeChar:
    case TypeBool:
        return 1;
    case TypeInt:
    case TypeBitField:
    case TypeFloat:
        return 4;
    case TypeDouble:
        return 8;
    default:
        return 0;
    }
}

// Little-endian accessors that work whatever the host's byte order and
// alignment.
inline std::int32_t readI32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
}

inline std::int64_t readI64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return static_cast<std::int64_t>(v);
}

inline void writeI32(std::uint8_t* p, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline float readF32(const std::uint8_t* p)
{
    const auto bits = static_cast<std::uint32_t>(readI32(p));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline double readF64(const std::uint8_t* p)
{
    const auto bits = static_cast<std::uint64_t>(readI64(p));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline void writeF32(std::uint8_t* p, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeI32(p, static_cast<std::int32_t>(bits));
}

inline void writeF64(std::uint8_t* p, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

constexpr int varBufField(int index, int field)
{
    return header::VarBuf + index * header::VarBufStride + field;
}

} // namespace vsim::sdk
