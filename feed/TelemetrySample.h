#pragma once

class SimulatorLink;
struct SimSnapshot;

// Stores the 24 telemetry values of the link's last copied sample in
// snapshot, each variable looked up by its name. A variable the simulator
// does not publish reads, and is stored, as 0 (false).
void readTelemetry(const SimulatorLink& link, SimSnapshot& snapshot);

// The low byte of a value, as a signed number: 255 gives -1, 257 gives 1.
signed char lowByte(int value);
