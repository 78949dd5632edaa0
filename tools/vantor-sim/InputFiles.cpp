/*
 * Loads recordings and memory images through the telemetry layout reader and adds the checks that
 * publishing needs. Both load functions share one template that reads the file and hands its bytes
 * to the matching parse function. The parsed object keeps the bytes, because its record and buffer
 * accessors point into them. Its remaining fields are filled last, so they count only after a true
 * result.
 */
#include "tools/vantor-sim/InputFiles.h"

#include "tools/vantor-sim/FileAccess.h"

namespace vsim {

namespace {

// What publishing needs beyond a layout the reader accepts.
bool publishable(const telemetry::Layout& layout, std::string& error)
{
    const telemetry::Header& h = layout.header;
    if (h.tickRate < 1 || h.tickRate > 10000) {
        error = "implausible tick rate " + std::to_string(h.tickRate);
        return false;
    }
    if (layout.vars.empty()) {
        error = "no variables to publish";
        return false;
    }
    return true;
}

// The bytes are moved into the parser, not copied. A parse reason is wrapped, as in "x.ibt: not a
// usable telemetry recording: no variables to publish", while a read error already names the file.
template<typename Parsed>
bool loadFile(const std::string& path, Parsed& parsed, const char* what,
              bool (*parse)(std::vector<std::uint8_t>, Parsed&, std::string&), std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes, error))
        return false;
    if (!parse(std::move(bytes), parsed, error)) {
        error = path + ": not a usable " + what + ": " + error;
        return false;
    }
    return true;
}

} // namespace

bool parseIbtRecording(std::vector<std::uint8_t> bytes, IbtRecording& rec, std::string& error)
{
    // The bytes move to their final owner before the view is made, so the view refers to storage
    // that outlives this call.
    rec.bytes = std::move(bytes);
    const telemetry::ByteView file{rec.bytes.data(), rec.bytes.size()};
    std::optional<telemetry::DiskRecording> recording = telemetry::readDiskRecording(file, &error);
    // The order matters: the layout may be looked at only when the reader returned one.
    if (!recording || !publishable(recording->layout, error))
        return false;
    const std::int32_t announced = recording->disk.recordCount;
    if (announced < 1) {
        error = "the recording holds no records (record count " + std::to_string(announced) + ")";
        return false;
    }
    // Extra records beyond the announced count are accepted; recordCount() still returns the
    // announced number.
    if (recording->availableRecords < announced) {
        error = "the recording is cut off: " + std::to_string(announced) +
                " records announced, " + std::to_string(recording->availableRecords) +
                " present";
        return false;
    }
    // Has to come before the move below, which may leave the layout's header emptied.
    rec.sessionInfo = telemetry::sessionInfoText(file, recording->layout.header);
    rec.recording = std::move(*recording);
    return true;
}

bool loadIbtRecording(const std::string& path, IbtRecording& recording, std::string& error)
{
    return loadFile(path, recording, "telemetry recording", parseIbtRecording, error);
}

bool parseMemoryImage(std::vector<std::uint8_t> bytes, MemoryImage& image, std::string& error)
{
    image.bytes = std::move(bytes);
    const telemetry::ByteView memory{image.bytes.data(), image.bytes.size()};
    std::optional<telemetry::Layout> layout = telemetry::readLayout(memory, &error);
    if (!layout || !publishable(*layout, error))
        return false;
    // As with a recording, everything taken from the header is read before the layout is moved
    // away.
    image.latestBuffer = layout->header.newestBuffer();
    image.sessionInfo = telemetry::sessionInfoText(memory, layout->header);
    image.layout = std::move(*layout);
    return true;
}

bool loadMemoryImage(const std::string& path, MemoryImage& image, std::string& error)
{
    return loadFile(path, image, "memory image", parseMemoryImage, error);
}

} // namespace vsim
