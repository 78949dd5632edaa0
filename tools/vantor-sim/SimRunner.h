#pragma once

#include "tools/vantor-sim/CommandLine.h"
#include "tools/vantor-sim/EventLines.h"
#include "tools/vantor-sim/SampleSource.h"

namespace vsim {

// Publishes the source's samples at its tick rate until stopped: by a stop
// signal, the window being closed, or --exit-after. Writes status and event
// lines to out and problems to err. Returns the process's exit status.
int runSimulator(SampleSource& source, const Options& options, const LineSink& out,
                 const LineSink& err);

} // namespace vsim
