#pragma once

// The typed reads of a sample now live in telemetry/; the names stay usable
// as simlink::sampleInt and so on.
#include "telemetry/SampleValues.h"
