/*
 * Serves one captured buffer over and over: nothing here changes the image after construction, so
 * each call copies the same bytes, and the new tick count has to come from whoever publishes them.
 */
#include "tools/vantor-sim/MemoryImageSource.h"

#include <cstring>

namespace vsim {

MemoryImageSource::MemoryImageSource(MemoryImage image, std::string path)
    : img(std::move(image)), path(std::move(path))
{
}

void MemoryImageSource::nextSample(std::vector<std::uint8_t>& record)
{
    record.resize(std::size_t(img.layout.header.bufLen));
    std::memcpy(record.data(), img.buffer(img.latestBuffer), record.size());
}

std::string MemoryImageSource::description() const
{
    return "memory image " + path + " (" + std::to_string(img.layout.vars.size()) +
           " variables)";
}

} // namespace vsim
