#pragma once

class SimulatorLink;
struct SimSnapshot;

// Reads the session values of snapshot (track name; the session entry picked
// by the telemetry SessionNum; the driver's fuel values) from the link's
// session-info text. A value whose path is missing keeps what it held; with
// SessionNum -1 only the track name is read.
void readSessionGroups(SimulatorLink& link, SimSnapshot& snapshot);
