/*
 * Copies one recorded sample per call and moves an index on, so the recording repeats without end;
 * session text and layout come straight from the recording.
 */
#include "tools/vantor-sim/ReplaySource.h"

#include <cstring>

namespace vsim {

ReplaySource::ReplaySource(IbtRecording recording, std::string path)
    : rec(std::move(recording)), path(std::move(path))
{
}

void ReplaySource::nextSample(std::vector<std::uint8_t>& record)
{
    record.resize(std::size_t(rec.layout().header.bufLen));
    std::memcpy(record.data(), rec.record(next), record.size());
    // Three records give 0, 1, 2, 0. The recording must hold at least one, as a remainder by zero
    // is undefined.
    next = (next + 1) % rec.recordCount();
}

std::size_t ReplaySource::sessionCapacity() const
{
    // As much room as the simulator itself reserves, more for a long text.
    constexpr std::size_t usual = 512 * 1024;
    // A text of 1000 bytes gets 524288, one of 600000 bytes gets 600001.
    return rec.sessionInfo.size() + 1 > usual ? rec.sessionInfo.size() + 1 : usual;
}

std::string ReplaySource::description() const
{
    return "recording " + path + " (" + std::to_string(rec.recordCount()) + " records, " +
           std::to_string(rec.layout().vars.size()) + " variables, looping)";
}

} // namespace vsim
