/*
 * Publishes a source's samples into a shared memory region at a fixed rate until something ends
 * the run. The region gets its layout, session text and a first sample before it is made visible
 * to readers. The loop then publishes a sample whenever one is due and otherwise waits, in the
 * window's event pump or, without a window, in a plain sleep. A file-level pointer lets the
 * window-system hook reach the publisher while the loop runs.
 */
#include "tools/vantor-sim/SimRunner.h"

#include "tools/vantor-sim/InputFiles.h"
#include "telemetry/SampleValues.h"
#include "tools/vantor-sim/ProcessControl.h"
#include "tools/vantor-sim/Publisher.h"
#include "tools/vantor-sim/SharedRegion.h"
#include "tools/vantor-sim/SimWindow.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace vsim {

namespace {

using Clock = std::chrono::steady_clock;

// Points at a local of runSimulator, so it is set only once publishing has begun and reset before
// that function returns. The hook takes no argument, which is why a global is needed.
Publisher* activePublisher = nullptr;

// The process ends right after this hook, so the shutdown at the end of runSimulator is not
// reached and the status has to be cleared here.
void clearStatusOnWindowSystemLoss()
{
    if (activePublisher)
        activePublisher->setConnected(false);
}

std::string statusLine(std::int32_t tick, const telemetry::Layout& layout,
                       const std::vector<std::uint8_t>& record)
{
    auto number = [&](const char* name) {
        const int index = layout.indexOf(name);
        // A layout need not contain the variable; a negative index must not reach sampleDouble.
        if (index < 0)
            return std::string("n/a");
        char text[64];
        std::snprintf(text, sizeof text, "%.3f",
                      telemetry::sampleDouble(layout, {record.data(), record.size()}, index, 0));
        return std::string(text);
    };
    return "status tick=" + std::to_string(tick) + " session-time=" + number("SessionTime") +
           " fuel=" + number("FuelLevel");
}

} // namespace

int runSimulator(SampleSource& source, const Options& options, const LineSink& out,
                 const LineSink& err)
{
    std::string runtimeDir = options.runtimeDir;
    if (runtimeDir.empty()) {
        std::string note;
        runtimeDir = defaultRuntimeDir(note);
        if (!note.empty())
            err("vantor-sim: " + note);
    }

    const telemetry::Layout& layout = source.layout();
    const int tickRate = layout.header.tickRate;
    const MemoryImage* image = source.image();
    // An image brings its own size. Otherwise room is kept for the source's session capacity,
    // because the text can be replaced while running.
    const std::size_t size =
        image ? image->bytes.size() : Publisher::requiredSize(layout, source.sessionCapacity());
    std::string error;
    std::unique_ptr<SharedRegion> region = createSharedRegion(size, runtimeDir, error);
    if (!region) {
        err("vantor-sim: error: " + error);
        return 1;
    }

    Publisher publisher(*region);
    // The session text is written only after layOut has succeeded; an image takes the adopt path
    // alone.
    const bool laidOut = image ? publisher.adopt(*image, error)
                               : publisher.layOut(layout, source.sessionCapacity(), error) &&
                                     publisher.setSessionInfo(source.sessionInfo(), error);
    if (!laidOut) {
        err("vantor-sim: error: " + error);
        return 1;
    }

    std::vector<std::uint8_t> record;
    // The first sample and the connected status go in before makeVisible, so on Linux a reader
    // that finds the file finds a usable block.
    source.nextSample(record);
    publisher.publish(record.data());
    publisher.setConnected(true);
    if (!region->makeVisible(error)) {
        err("vantor-sim: error: " + error);
        return 1;
    }
    activePublisher = &publisher;
    setWindowSystemLostHook(clearStatusOnWindowSystemLoss);

    out("vantor-sim: publishing " + source.description() + " at " +
        std::to_string(tickRate) + " samples a second in " + region->location());

    std::unique_ptr<SimWindow> window;
    if (!options.noWindow) {
        window = openSimWindow(source.description(), out, error);
        if (window)
            out("vantor-sim: window \"" + std::string(SimulatorWindowTitle) + "\" is open");
        else
            err("vantor-sim: running without a window: " + error);
    }

    beginFineTimer();
    // About 16.67 ms at 60 samples a second. The rate must be above zero: it divides here and in
    // the status line test.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / tickRate));
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start + period;
    int revision = source.sessionInfoRevision();
    // Counts the sample published before the loop.
    long long samples = 1;
    bool keepGoing = true;

    while (keepGoing && !stopRequested()) {
        const Clock::time_point now = Clock::now();
        // Zero or less means no time limit.
        if (options.exitAfterSeconds > 0.0 &&
            now - start >= std::chrono::duration<double>(options.exitAfterSeconds))
            break;
        if (now >= next) {
            source.nextSample(record);
            if (source.sessionInfoRevision() != revision) {
                revision = source.sessionInfoRevision();
                if (!publisher.setSessionInfo(source.sessionInfo(), error))
                    err("vantor-sim: session text not updated: " + error);
            }
            publisher.publish(record.data());
            ++samples;
            // At 60 samples a second this holds at samples 60, 120 and so on, about once a second.
            if (!options.quiet && samples % tickRate == 0)
                out(statusLine(publisher.tickCount(), layout, record));
            next += period;
            // After a stall (a suspended process) carry on from now instead
            // of catching up with a burst of samples.
            if (now - next > std::chrono::seconds(1))
                next = now + period;
            // Skips the wait, so a delay of under a second is made up: half a second at 60 a
            // second gives about 30 samples in a row.
            continue;
        }
        // The cast drops the fraction, so 16.6 ms left becomes 16 + 1 = 17. Without the extra one
        // the last fraction of a millisecond would be spent spinning on zero waits.
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        if (window)
            keepGoing = window->pump(int(wait));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    endFineTimer();

    publisher.setConnected(false);
    // The hook goes before the pointer it uses, and both before the publisher and region are
    // destroyed on return.
    setWindowSystemLostHook(nullptr);
    activePublisher = nullptr;
    out("vantor-sim: stopped after " + std::to_string(samples) + " samples");
    markStopped();
    return 0;
}

} // namespace vsim
