#pragma once

// The race model's cost per sample with a full field: a race of 64 cars
// (three classes, a few on pit road, the player mid-field) played through
// the model in this process, each update() timed on the steady clock, and
// the JSON text of a record timed apart (readers ask for it, once per
// record). Prints one block of figures; false when the model made no record.
bool runRaceModelBench(double seconds);
