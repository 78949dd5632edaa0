#pragma once

#include "tools/vantor-sim/InputFiles.h"
#include "tools/vantor-sim/SampleSource.h"

namespace vsim {

// Plays the records of a disk recording in a loop, with its session text.
class ReplaySource : public SampleSource
{
public:
    ReplaySource(IbtRecording recording, std::string path);

    const telemetry::Layout& layout() const override { return rec.layout(); }
    void nextSample(std::vector<std::uint8_t>& record) override;
    const std::string& sessionInfo() const override { return rec.sessionInfo; }
    std::size_t sessionCapacity() const override;
    std::string description() const override;

    // Index of the record the next sample will hold.
    int position() const { return next; }

private:
    IbtRecording rec;
    std::string path;
    int next = 0;
};

} // namespace vsim
