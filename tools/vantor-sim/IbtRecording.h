#pragma once

#include "tools/vantor-sim/LayoutParser.h"
#include "tools/vantor-sim/TelemetryLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

// A disk telemetry recording (.ibt): the variables, the session text and
// the records, all checked against the file's size when loaded.
struct IbtRecording
{
    LayoutHeader header;
    TelemetryLayout layout;
    std::string sessionInfo;

    std::int64_t startDate = 0; // seconds since 1970
    double startTime = 0.0;
    double endTime = 0.0;
    std::int32_t lapCount = 0;
    std::int32_t recordCount = 0;

    // recordCount records of layout.bufLen bytes each.
    std::vector<std::uint8_t> records;

    const std::uint8_t* record(int index) const
    {
        return records.data() + std::size_t(index) * std::size_t(layout.bufLen);
    }
};

// Parses the bytes of a recording. False with a reason when they do not
// hold a complete recording (short, offsets outside the file, no records,
// records cut off).
bool parseIbtRecording(const std::vector<std::uint8_t>& bytes, IbtRecording& recording,
                       std::string& error);

// Reads and parses a recording file; the reason names the file.
bool loadIbtRecording(const std::string& path, IbtRecording& recording, std::string& error);

} // namespace vsim
