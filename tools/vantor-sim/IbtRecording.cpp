/*
 * Turns the bytes of a disk recording into an IbtRecording that owns copies of its session text
 * and records, so the file's bytes can be dropped afterwards. The header is parsed and checked
 * first, since the variables, the session text and the record range all rely on its fields. On
 * failure the output may be partly filled.
 */
#include "tools/vantor-sim/IbtRecording.h"

#include "tools/vantor-sim/FileAccess.h"
#include "tools/vantor-sim/SdkLayout.h"

namespace vsim {

bool parseIbtRecording(const std::vector<std::uint8_t>& bytes, IbtRecording& rec,
                       std::string& error)
{
    using namespace sdk;
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    // parseHeader asks only for the main header's size, so the disk header read further down needs
    // this larger minimum.
    if (size < std::size_t(HeaderSize + DiskHeaderSize)) {
        error = "too short for a telemetry recording (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (!parseHeader(data, size, rec.header, error) ||
        !parseVariables(data, rec.header, rec.layout, error))
        return false;

    rec.startDate = readI64(data + disk::StartDate);
    rec.startTime = readF64(data + disk::StartTime);
    rec.endTime = readF64(data + disk::EndTime);
    rec.lapCount = readI32(data + disk::LapCount);
    rec.recordCount = readI32(data + disk::RecordCount);

    const std::int64_t first = rec.header.bufOffset[0];
    const std::int64_t bufLen = rec.header.bufLen;
    // A count of 0 would pass the range check below as an empty range.
    if (rec.recordCount < 1) {
        error =
            "the recording holds no records (record count " + std::to_string(rec.recordCount) + ")";
        return false;
    }
    if (!rangeFits(first, std::int64_t(rec.recordCount) * bufLen, size)) {
        // Whole records that fit, for the message only: 1250 bytes with records of 100 from offset
        // 1000 leave room for 2. parseHeader has made sure that bufLen is at least 1, so the
        // division is defined.
        const std::int64_t room =
            first >= 0 && std::uint64_t(first) <= size ? (std::int64_t(size) - first) / bufLen : 0;
        error = "the recording is cut off: " + std::to_string(rec.recordCount) +
                " records announced, " + std::to_string(room) + " present";
        return false;
    }
    rec.sessionInfo = sessionText(data, rec.header);
    rec.records.assign(bytes.begin() + first, bytes.begin() + first + rec.recordCount * bufLen);
    return true;
}

bool loadIbtRecording(const std::string& path, IbtRecording& recording, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes, error))
        return false;
    // Only parse errors get the path put in front; those of readWholeFile already carry it.
    if (!parseIbtRecording(bytes, recording, error)) {
        error = path + ": not a usable telemetry recording: " + error;
        return false;
    }
    return true;
}

} // namespace vsim
