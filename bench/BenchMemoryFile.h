#pragma once

// The simulator's memory file as the benches write it themselves, with the
// wake-up file beside it raised after each sample as the simulator's
// stand-in does (Vantor waits on it as on the simulator's event): 60
// samples a second, each with the time of its publication in the variable
// BenchStamp (a double, sockutil::nowNs()) and 19 float values, in the
// runtime folder where Vantor's link looks for it. The samples also hold a
// field of 64 cars going round, so that the race model works on every
// sample as in a full race; the benches subscribe to the 20 values only.

#include "bench/SocketUtil.h"
#include "platform/WakeFile.h"
#include "telemetry/SdkNames.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace benchmemory {

constexpr int kVars = 20; // BenchStamp (double) and 19 floats
constexpr int kCars = 64;
struct CarArray
{
    const char* name;
    std::int32_t type; // 2 int, 4 float
};
constexpr CarArray kCarArrays[] = {{"CarIdxLapDistPct", 4},
                                   {"CarIdxLapCompleted", 2},
                                   {"CarIdxLap", 2},
                                   {"CarIdxEstTime", 4}};
constexpr int kCarVars = sizeof kCarArrays / sizeof kCarArrays[0];
constexpr int kBuffers = 3;
constexpr int kTickRate = 60;
constexpr int kSessionLen = 256;
constexpr int kVarHeaders = 112 + kSessionLen;
constexpr int kCarsAt = 96; // in a buffer, after the 20 values
constexpr int kBufLen = kCarsAt + kCarVars * kCars * 4;
constexpr int kFirstBuffer = kVarHeaders + (kVars + kCarVars) * 144;
constexpr int kFileSize = kFirstBuffer + kBuffers * kBufLen;

inline void put32(std::uint8_t* at, std::int32_t value)
{
    std::memcpy(at, &value, 4); // the bench runs on little-endian machines only
}

inline std::string varName(int i)
{
    return i == 0 ? "BenchStamp" : "BenchValue" + std::to_string(i);
}

// The memory file in the simulator's layout, mapped for writing.
class MemoryWriter
{
public:
    ~MemoryWriter()
    {
        if (memory)
            ::munmap(memory, kFileSize);
        if (!path.empty())
            ::unlink(path.c_str());
        if (!wakePath.empty())
            ::unlink(wakePath.c_str());
    }

    bool create(const std::string& runtimeDir)
    {
        // Prepared under another name and renamed into place, as the
        // simulator's stand-in does: a file left by an earlier run may still
        // be mapped by Vantor, and cutting it short in place would pull the
        // pages from under that mapping.
        path = runtimeDir + "/" + telemetry::MemoryFileName;
        const std::string preparing = path + ".bench";
        const int fd = ::open(preparing.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::ftruncate(fd, kFileSize) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        void* map = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            return false;
        memory = static_cast<std::uint8_t*>(map);
        const std::int32_t header[10] = {2,   1,     kTickRate,   1,        kSessionLen,
                                         112, kVars + kCarVars, kVarHeaders, kBuffers, kBufLen};
        for (int i = 0; i < 10; ++i)
            put32(memory + 4 * i, header[i]);
        for (int b = 0; b < kBuffers; ++b)
            put32(memory + 52 + 16 * b, kFirstBuffer + b * kBufLen);
        std::snprintf(reinterpret_cast<char*>(memory + 112), kSessionLen,
                      "---\nWeekendInfo:\n TrackName: bench\n...\n");
        for (int i = 0; i < kVars; ++i) {
            std::uint8_t* v = memory + kVarHeaders + 144 * i;
            put32(v, i == 0 ? 5 : 4);
            put32(v + 4, i == 0 ? 0 : 4 + 4 * i);
            put32(v + 8, 1);
            std::strncpy(reinterpret_cast<char*>(v + 16), varName(i).c_str(), 32);
        }
        for (int k = 0; k < kCarVars; ++k) {
            std::uint8_t* v = memory + kVarHeaders + 144 * (kVars + k);
            put32(v, kCarArrays[k].type);
            put32(v + 4, kCarsAt + k * kCars * 4);
            put32(v + 8, kCars);
            std::strncpy(reinterpret_cast<char*>(v + 16), kCarArrays[k].name, 32);
        }
        if (::rename(preparing.c_str(), path.c_str()) != 0) {
            ::unlink(preparing.c_str());
            return false;
        }
        wakePath = runtimeDir + "/" + telemetry::DataReadyFileName;
        std::string error;
        return wake.create(wakePath, error);
    }

    // One sample: the buffer after the last one, then its tick count.
    void publish(std::int32_t tick)
    {
        std::uint8_t* buffer = memory + kFirstBuffer + (tick % kBuffers) * kBufLen;
        for (int i = 1; i < kVars; ++i) {
            const float value = static_cast<float>(tick) * 0.01f + static_cast<float>(i);
            std::memcpy(buffer + 4 + 4 * i, &value, 4);
        }
        for (int car = 0; car < kCars; ++car) {
            const double progress = tick / (kTickRate * (90.0 + 0.05 * car)) - 0.004 * car;
            const std::int32_t done = static_cast<std::int32_t>(std::floor(progress));
            const float share = static_cast<float>(progress - done);
            const float est = share * 90.0f;
            std::uint8_t* at = buffer + kCarsAt + 4 * car;
            std::memcpy(at, &share, 4);
            put32(at + kCars * 4, done);
            put32(at + 2 * kCars * 4, done + 1);
            std::memcpy(at + 3 * kCars * 4, &est, 4);
        }
        const double stamp = static_cast<double>(sockutil::nowNs());
        std::memcpy(buffer, &stamp, 8);
        std::atomic_thread_fence(std::memory_order_release);
        put32(memory + 48 + 16 * (tick % kBuffers), tick);
        wake.raise();
    }

private:
    std::string path;
    std::string wakePath;
    platform::WakeFile wake;
    std::uint8_t* memory = nullptr;
};

// Publishes the writer's samples at the simulator's rate in a thread of its
// own, from construction until destruction.
class PacedPublisher
{
public:
    explicit PacedPublisher(MemoryWriter& writer)
        : thread([this, &writer] {
              std::int64_t next = sockutil::nowNs();
              for (std::int32_t tick = 1; !stopping; ++tick) {
                  writer.publish(tick);
                  next += 1000000000 / kTickRate;
                  const std::int64_t wait = next - sockutil::nowNs();
                  if (wait > 0)
                      std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
              }
          })
    {
    }
    ~PacedPublisher()
    {
        stopping = true;
        thread.join();
    }
    PacedPublisher(const PacedPublisher&) = delete;
    PacedPublisher& operator=(const PacedPublisher&) = delete;

private:
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace benchmemory
