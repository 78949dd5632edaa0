/*
 * Shifts assemble each number from its bytes and take it apart again, so a load undoes the
 * matching store. The signed and floating-point functions change only the type around the unsigned
 * ones, and a 64-bit number is two 32-bit halves, low half first. The caller must make sure that
 * the four or eight bytes exist, as no length is passed.
 */
#pragma once

// Little-endian numbers at any address, whatever the host's byte order and
// alignment: the simulator's layout stores every number this way.

#include <cstdint>
#include <cstring>

namespace telemetry {

inline std::uint32_t loadUint32(const std::uint8_t* at)
{
    // Each byte is widened before its shift; at[3] << 24 as a plain int could reach the sign bit.
    // The bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

inline std::int32_t loadInt32(const std::uint8_t* at)
{
    return static_cast<std::int32_t>(loadUint32(at));
}

inline std::uint64_t loadUint64(const std::uint8_t* at)
{
    return std::uint64_t(loadUint32(at)) | std::uint64_t(loadUint32(at + 4)) << 32;
}

inline std::int64_t loadInt64(const std::uint8_t* at)
{
    return static_cast<std::int64_t>(loadUint64(at));
}

inline float loadFloat(const std::uint8_t* at)
{
    const std::uint32_t bits = loadUint32(at);
    float value;
    // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
    // forbid.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double loadDouble(const std::uint8_t* at)
{
    const std::uint64_t bits = loadUint64(at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void storeUint32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void storeInt32(std::uint8_t* at, std::int32_t value)
{
    storeUint32(at, static_cast<std::uint32_t>(value));
}

inline void storeUint64(std::uint8_t* at, std::uint64_t value)
{
    storeUint32(at, static_cast<std::uint32_t>(value));
    storeUint32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

inline void storeInt64(std::uint8_t* at, std::int64_t value)
{
    storeUint64(at, static_cast<std::uint64_t>(value));
}

inline void storeFloat(std::uint8_t* at, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    storeUint32(at, bits);
}

inline void storeDouble(std::uint8_t* at, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    storeUint64(at, bits);
}

} // namespace telemetry
