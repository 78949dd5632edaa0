/*
 * Builds and parses frames of the text protocol at fixed offsets: command at 8, client id at 12,
 * payload from 19. buildFrame and scanFrame must agree on these offsets. The payload scanFrame
 * returns views the caller's buffer, so use it before those bytes change or go away.
 */
#include "bench/WireFrame.h"

namespace wire {

namespace {

// -1 unless text holds exactly `width` decimal digits.
int readDigits(std::string_view text)
{
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

void writeDigits(char* dest, int width, int value)
{
    for (int i = width - 1; i >= 0; --i) {
        dest[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

std::string buildFrame(int command, int clientId, std::string_view payload)
{
    // 12 counts three command digits, six id digits and three semicolons; an empty payload gives a
    // 20-byte frame.
    const std::size_t bodySize = 12 + payload.size();
    // Filling with semicolons puts the separators at 7, 11, 18 and the end in place.
    std::string frame(HeaderSize + bodySize, ';');
    frame[0] = '@';
    writeDigits(&frame[1], 6, static_cast<int>(bodySize));
    writeDigits(&frame[8], 3, command);
    writeDigits(&frame[12], 6, clientId);
    frame.replace(19, payload.size(), payload);
    return frame;
}

ScanResult scanFrame(std::string_view buf, Frame& out)
{
    if (buf.empty())
        return ScanResult::Incomplete;
    if (buf[0] != '@')
        return ScanResult::Malformed;
    if (buf.size() < HeaderSize)
        return ScanResult::Incomplete;
    const int bodySize = readDigits(buf.substr(1, 6));
    if (bodySize < 12 || buf[7] != ';')
        return ScanResult::Malformed;
    const std::size_t total = HeaderSize + static_cast<std::size_t>(bodySize);
    if (buf.size() < total)
        return ScanResult::Incomplete;
    out.command = readDigits(buf.substr(8, 3));
    out.clientId = readDigits(buf.substr(12, 6));
    if (out.command < 0 || out.clientId < 0 || buf[total - 1] != ';')
        return ScanResult::Malformed;
    out.payload = buf.substr(19, total - 20);
    out.size = total;
    return ScanResult::Complete;
}

} // namespace wire
