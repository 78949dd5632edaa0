#pragma once

// The layout reader now lives in telemetry/; its names stay usable as
// simlink::Layout, simlink::readLayout and so on.
#include "telemetry/ByteOrder.h"
#include "telemetry/Layout.h"
#include "telemetry/LayoutReader.h"
