#include "tools/vantor-sim/MemoryImageSource.h"

#include <cstring>

namespace vsim {

MemoryImageSource::MemoryImageSource(MemoryImage image, std::string path)
    : img(std::move(image)), path(std::move(path))
{
}

void MemoryImageSource::nextSample(std::vector<std::uint8_t>& record)
{
    record.resize(std::size_t(img.header.bufLen));
    std::memcpy(record.data(), img.bytes.data() + img.header.bufOffset[img.latestBuffer],
                record.size());
}

std::string MemoryImageSource::description() const
{
    return "memory image " + path + " (" + std::to_string(img.layout.variables.size()) +
           " variables)";
}

} // namespace vsim
