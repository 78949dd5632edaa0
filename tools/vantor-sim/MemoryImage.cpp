/*
 * Turns a raw byte block into a checked MemoryImage. The bytes are moved in first, the header,
 * variables and buffer ranges are then checked against them, and the session text is taken out
 * last. Loading from a path adds the file read and puts the path into the reason. A failed parse
 * leaves the image partly filled, so callers must go by the return value.
 */
#include "tools/vantor-sim/MemoryImage.h"

#include "tools/vantor-sim/FileAccess.h"
#include "tools/vantor-sim/SdkLayout.h"

namespace vsim {

bool parseMemoryImage(std::vector<std::uint8_t> bytes, MemoryImage& image, std::string& error)
{
    image.bytes = std::move(bytes);
    const std::uint8_t* data = image.bytes.data();
    const std::size_t size = image.bytes.size();
    LayoutHeader& h = image.header;
    if (!parseHeader(data, size, h, error) || !parseVariables(data, h, image.layout, error))
        return false;
    // Checked before the loop, which uses the count to index bufOffset and tickCount.
    if (h.numBuf < 1 || h.numBuf > sdk::MaxBuffers) {
        error = "invalid buffer count " + std::to_string(h.numBuf);
        return false;
    }
    image.latestBuffer = 0;
    for (int i = 0; i < h.numBuf; ++i) {
        if (!rangeFits(h.bufOffset[i], h.bufLen, size)) {
            error = "sample buffer " + std::to_string(i) + " lies outside the data";
            return false;
        }
        // Strictly greater, so equal ticks keep the lower index: 5, 9, 9 gives buffer 1.
        if (h.tickCount[i] > h.tickCount[image.latestBuffer])
            image.latestBuffer = i;
    }
    image.sessionInfo = sessionText(data, h);
    return true;
}

bool loadMemoryImage(const std::string& path, MemoryImage& image, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes, error))
        return false;
    if (!parseMemoryImage(std::move(bytes), image, error)) {
        error = path + ": not a usable memory image: " + error;
        return false;
    }
    return true;
}

} // namespace vsim
