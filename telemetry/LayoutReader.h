#pragma once

// Reads the simulator's layout from a plain byte span: a memory image, a
// live mapping or a disk recording. Every number comes from a file another
// program wrote, so each offset, count and length is checked against the
// span before it is used; a layout that does not fit is rejected as a
// whole. Where a reason is wanted, `why` receives one readable line.

#include "telemetry/Layout.h"

#include <optional>
#include <string>
#include <string_view>

namespace telemetry {

// The header, when it fits the span: version 1 or above, numBuf 1 to 4, a
// positive bufLen, and the session-info text, the variable headers and the
// first numBuf sample buffers all inside the span.
std::optional<Header> readHeader(ByteView memory, std::string* why = nullptr);

// The header and the variable headers. Every variable of a known type must
// lie inside one sample buffer; a variable whose type code is unknown (a
// newer simulator's) is left out, so it reads as a variable that is not there.
std::optional<Layout> readLayout(ByteView memory, std::string* why = nullptr);

// The session-info text: up to its first zero byte, at most sessionInfoLen
// bytes. The header must have come from readHeader on the same span.
std::string_view sessionInfoText(ByteView memory, const Header& header);

// A disk recording: the same layout, records one after another from the
// first sample buffer's offset, bufLen bytes each.
struct DiskRecording
{
    Layout layout;
    DiskHeader disk;
    // Records that lie wholly inside the span (fewer than recordCount when
    // the file was cut short).
    std::int64_t availableRecords = 0;

    // The bytes of record i, or an empty view for one outside the span.
    ByteView record(ByteView file, std::int64_t i) const;
};

std::optional<DiskRecording> readDiskRecording(ByteView file, std::string* why = nullptr);

} // namespace telemetry
