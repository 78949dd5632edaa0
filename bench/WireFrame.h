#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The client side of the framed text protocol, kept free of the server's own
// classes so the load tools measure what any client sees on the wire:
// "@" + 6-digit body length + ";" + 3-digit command + ";" + 6-digit client id
// + ";" + payload + ";".
namespace wire {

constexpr std::size_t HeaderSize = 8;    // "@000012;"
constexpr std::size_t MinFrameSize = 20; // header plus "207;000001;;"
constexpr int MaxClientId = 999999;

// The whole frame for one request or reply.
std::string buildFrame(int command, int clientId, std::string_view payload);

// One frame found in a byte stream.
struct Frame
{
    int command = -1;
    int clientId = -1;
    std::string_view payload; // without the closing ";"
    std::size_t size = 0;     // bytes the frame occupies in the stream
};

enum class ScanResult
{
    Complete,   // a whole frame starts at the front of the buffer
    Incomplete, // more bytes are needed
    Malformed,  // the buffer does not start with a valid header
};

// Looks at the front of buf. Replies arrive back to back with nothing
// between them, so anything but a header at the front is a protocol error.
ScanResult scanFrame(std::string_view buf, Frame& out);

// Writes value as exactly `width` decimal digits into dest (no terminator);
// the value must fit.
void writeDigits(char* dest, int width, int value);

} // namespace wire
