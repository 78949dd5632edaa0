#pragma once

#include "tools/vantor-sim/InputFiles.h"
#include "tools/vantor-sim/SampleSource.h"

namespace vsim {

// Publishes a raw memory image as it is; each sample repeats the image's
// newest buffer under a new tick count, so readers keep seeing samples.
class MemoryImageSource : public SampleSource
{
public:
    MemoryImageSource(MemoryImage image, std::string path);

    const telemetry::Layout& layout() const override { return img.layout; }
    void nextSample(std::vector<std::uint8_t>& record) override;
    const std::string& sessionInfo() const override { return img.sessionInfo; }
    std::size_t sessionCapacity() const override { return std::size_t(img.layout.header.sessionInfoLen); }
    const MemoryImage* image() const override { return &img; }
    std::string description() const override;

private:
    MemoryImage img;
    std::string path;
};

} // namespace vsim
