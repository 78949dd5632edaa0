#pragma once

#include <string_view>

struct SimSnapshot;

// Reads the session values of snapshot (track name; the session entry picked
// by the telemetry SessionNum; the driver's fuel values) from a session-info
// text (raw bytes). A value whose path is missing keeps what it held; with
// SessionNum -1 only the track name is read.
void readSessionGroups(std::string_view sessionText, SimSnapshot& snapshot);
