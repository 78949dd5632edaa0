/*
 * Lists the command names in the order of BroadcastKind's values, because a kind's number is its
 * index here; keep both in step.
 */
#include "telemetry/SdkNames.h"

namespace telemetry {

const char* const BroadcastKindNames[LastBroadcastKind + 1] = {
    "camera switch position",
    "camera switch number",
    "camera state",
    "replay play speed",
    "replay play position",
    "replay search",
    "replay state",
    "reload textures",
    "chat command",
    "pit command",
    "telemetry command",
    "force-feedback command",
    "replay search session time",
    "video capture",
};

} // namespace telemetry
